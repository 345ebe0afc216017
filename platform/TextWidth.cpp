/*
 * Measures a widget according to its kind: labels and push buttons are added up from font metrics,
 * margins and frames, while check boxes, radio buttons and combo boxes give the width of their
 * size hint.
 */
#include "platform/TextWidth.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace {

int Advance(const QWidget* control, QString text) {
    // An ampersand marks the shortcut letter and takes no room itself: "&Open" is measured as
    // "Open".
    text.remove(QLatin1Char('&'));
    return control->fontMetrics().horizontalAdvance(text);
}

}  // namespace

int TextWidth(const QWidget* control) {
    const QStyle* style = control->style();
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // A wrapping label has no single width that its text needs.
        if (label->wordWrap() || label->text().isEmpty()) {
            return 0;
        }
        // A negative indent, Qt's default, leaves the choice to Qt; it adds nothing here.
        return Advance(label, label->text()) + 2 * (label->margin() + label->frameWidth()) +
               std::max(label->indent(), 0);
    }
    if (qobject_cast<const QCheckBox*>(control) != nullptr ||
        qobject_cast<const QRadioButton*>(control) != nullptr) {
        return control->sizeHint().width();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        if (button->text().isEmpty()) {
            return 0;
        }
        return Advance(button, button->text()) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (qobject_cast<const QComboBox*>(control) != nullptr) {
        return control->sizeHint().width();
    }
    return 0;
}
