#pragma once

#include <QVBoxLayout>
#include <QWidget>

// Puts a control on its parent at its designed place and size, and hands it back.
template <typename Control>
Control* Place(QWidget* parent, Control* control, int left, int top, int width, int height) {
    control->setParent(parent);
    control->setGeometry(left, top, width, height);
    return control;
}

// Docks the controls added to it one under another, edge to edge, filling `parent`.
inline QVBoxLayout* Stack(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
