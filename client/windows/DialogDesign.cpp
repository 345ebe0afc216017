/*
 * Makes the controls of the small dialogs, each through Place with its parent and position, and
 * returns them for the dialog to keep and connect.
 */
#include "client/windows/DialogDesign.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Place.h"
#include "platform/WindowFont.h"

namespace DialogDesign {

void Prepare(QWidget* window, int width, int height) {
    window->setFont(WindowFont());
    window->setFixedSize(width, height);
}

QLabel* Label(QWidget* parent, const QString& text, int left, int top) {
    return Place(parent, new QLabel(text), left, top);
}

QLineEdit* Edit(QWidget* parent, int left, int top, int width, bool password) {
    auto* edit = Place(parent, new QLineEdit, left, top, width, 22);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

QPushButton* Button(QWidget* parent, const QString& caption, int left, int top) {
    auto* button = Place(parent, new QPushButton(caption), left, top, 50, 23);
    // Qt makes push buttons in a dialog auto-default, which would let Enter in an edit field press
    // one.
    button->setAutoDefault(false);
    return button;
}

QFrame* Separator(QWidget* parent, int left, int top, int length) {
    auto* line = Place(parent, new QFrame, left, top, length, 2);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void SetTabOrder(const QList<QWidget*>& order) {
    // Qt links tab order in pairs: A, B, C becomes A to B, then B to C. Fewer than two widgets
    // link nothing.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace DialogDesign
