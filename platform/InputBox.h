#pragma once

#include <QString>

class QWidget;

// Asks for one line of text with OK and Cancel; Cancel gives the empty text.
QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                 const QString& defaultText, int maxLength);
