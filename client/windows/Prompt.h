#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shows one reminder that has come due: its note and its date and time, over every window.
class TfrmPrompt : public QDialog {
  public:
    explicit TfrmPrompt(QWidget* parent = nullptr);

    QFrame* Bevel1;
    QPlainTextEdit* MemoPrompt;
    QPushButton* CloseBtn;
    QLabel* Label1;
    QLabel* LabelDateTime;

  private:
    void CloseBtnClick();
};
