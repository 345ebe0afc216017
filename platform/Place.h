#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/TextWidth.h"

// Puts a control on its parent at its designed place and size, and hands it back; one whose
// text is wider than the design allows in this font and scale is widened to it, from the same
// left edge. Every control of a fixed design is placed through here; layouts handle only what
// docks.
template <typename Control>
Control* Place(QWidget* parent, Control* control, int left, int top, int width, int height) {
    control->setParent(parent);
    control->setGeometry(left, top, std::max(width, TextWidth(control)), height);
    return control;
}

// The same for a control whose design gives it the size of its text (labels, check boxes): Qt
// sizes it when it is first shown.
template <typename Control>
Control* Place(QWidget* parent, Control* control, int left, int top) {
    control->setParent(parent);
    control->move(left, top);
    return control;
}

// Docks the controls added to it one under another, edge to edge, filling `parent`.
inline QVBoxLayout* Stack(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
