/*
 * Ties QDialog's showing and ending to the FormShow and FormClose hooks of the derived dialogs.
 */
#include "client/windows/FormDialog.h"

#include <QShowEvent>

#include "platform/ErrorBox.h"

void FormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored; the
    // form is not filled again.
    if (!event->spontaneous()) {
        ErrorBox::Guard([&] { FormShow(); });
    }
}

void FormDialog::done(int result) {
    FormClose();
    QDialog::done(result);
}
