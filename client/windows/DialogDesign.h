#pragma once

#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Builds the controls of the client's small dialogs at their designed places.
namespace DialogDesign {

// The windows' font and the dialog's fixed size.
void Prepare(QWidget* window, int width, int height);
QLabel* Label(QWidget* parent, const QString& text, int left, int top);
QLineEdit* Edit(QWidget* parent, int left, int top, int width, bool password = false);
// A 50 x 23 button that Enter presses only when it has the focus.
QPushButton* Button(QWidget* parent, const QString& caption, int left, int top);
QFrame* Separator(QWidget* parent, int left, int top, int length);
void SetTabOrder(const QList<QWidget*>& order);

}  // namespace DialogDesign
