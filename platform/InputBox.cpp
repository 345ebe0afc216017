/*
 * Runs a modal QInputDialog for one line of text; an empty text confirmed with OK looks the same
 * to the caller as Cancel.
 */
#include "platform/InputBox.h"

#include <QInputDialog>
#include <QLineEdit>

QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultText, int maxLength) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        // QInputDialog has no length limit of its own, so it is set on its edit field; a longer
        // default text is cut to it.
        edit->setMaxLength(maxLength);
    }
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}
