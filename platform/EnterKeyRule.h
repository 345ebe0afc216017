#pragma once

#include <QList>
#include <QObject>

class QWidget;

// Enter in a dialog: on a focused button it presses the button; on any other control it moves
// the focus to the next control in the given tab order that is visible and enabled, whether or
// not it takes the focus by Tab, wrapping from the last to the first.
class EnterKeyRule : public QObject {
  public:
    EnterKeyRule(QWidget* dialog, QList<QWidget*> tabOrder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QList<QWidget*> tabOrder_;
};
