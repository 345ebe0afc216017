/*
 * Filters the key presses of the listed controls and swallows Enter after acting on it, so that it
 * never reaches the dialog, where it could press the default button. Other events pass through
 * untouched.
 */
#include "platform/EnterKeyRule.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QWidget>

EnterKeyRule::EnterKeyRule(QWidget* dialog, QList<QWidget*> tabOrder)
    : QObject(dialog), tabOrder_(std::move(tabOrder)) {
    for (QWidget* control : tabOrder_) {
        control->installEventFilter(this);
    }
}

bool EnterKeyRule::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    auto* control = static_cast<QWidget*>(watched);
    auto* button = qobject_cast<QAbstractButton*>(control);
    // A check box is a QAbstractButton as well, but here Enter moves on from it instead of
    // toggling it.
    if (button != nullptr && qobject_cast<QCheckBox*>(control) == nullptr) {
        button->click();
        return true;
    }
    const qsizetype at = tabOrder_.indexOf(control);
    // With three controls and the focus on index 2, the steps try 0, 1 and then 2 itself; if none
    // is visible and enabled, the focus stays.
    for (qsizetype step = 1; step <= tabOrder_.size(); ++step) {
        QWidget* next = tabOrder_[(at + step) % tabOrder_.size()];
        if (next->isVisible() && next->isEnabled()) {
            next->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return true;
}
