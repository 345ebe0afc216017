#pragma once

class QWidget;

// The width a control needs to show its designed text in full in its current font and style:
// a label's text with its margins, a button's with its margins, a check box's or radio
// button's with its indicator, a combo box's longest item with its arrow. 0 for a control
// without such a text. The designs are pixel layouts for one font; with another, or at another
// scale, a control is widened to this.
int TextWidth(const QWidget* control);
