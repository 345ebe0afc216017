#pragma once

#include <QWidget>

// Puts a control on its parent at its designed place and size, and hands it back.
template <typename Control>
Control* Place(QWidget* parent, Control* control, int left, int top, int width, int height) {
    control->setParent(parent);
    control->setGeometry(left, top, width, height);
    return control;
}
