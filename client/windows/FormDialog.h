#pragma once

#include <QDialog>

// A dialog that is created once and shown many times: every showing runs FormShow (an error
// there goes to the error box and the dialog shows all the same), and every ending runs
// FormClose, whatever ends it.
class FormDialog : public QDialog {
  public:
    // What the dialogs' own cancel and quit buttons end them with; only OK is ever tested.
    static constexpr int Cancelled = 255;

  protected:
    using QDialog::QDialog;

    virtual void FormShow() = 0;
    // Most dialogs have nothing to do when they end.
    virtual void FormClose() {}

    void showEvent(QShowEvent* event) override;
    void done(int result) override;
};
