#pragma once

#include "client/windows/FormDialog.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QWidget;
struct ClientState;

// Leaves a message on another user's board: a recipient, chosen or typed, and a text. Both
// stay from one use to the next; the recipient list is the registered names of the moment.
// Among many names, Up and Down step through those that hold what was typed (in any place, any
// letter case), while typing completes as designed.
class TfrmIMsg : public FormDialog {
  public:
    explicit TfrmIMsg(const ClientState& state, QWidget* parent = nullptr);

    QWidget* PanelStatus;
    QLabel* Label2;
    QComboBox* EditReceiptor;
    QPushButton* SendBtn;
    QPushButton* CancelBtn;
    QPlainTextEdit* MemoMsg;
    QStatusBar* StatusBar1;

    // Keeps the two buttons at the top panel's right end.
    void FormResize();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow() override;
    void SendBtnClick();
    void CancelBtnClick();
    // The next name after the current one (or before it: `step` -1) that holds what was typed;
    // false when none does.
    bool StepToMatch(int step);

    const ClientState& state_;
    // What the user last typed into the recipient box; empty steps through every name.
    QString typed_;
};
