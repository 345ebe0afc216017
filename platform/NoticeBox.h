#pragma once

#include <QString>
#include <functional>

class QWidget;

// The program's message box: a text, the caption "提示", OK and Cancel, no icon. The answer is
// never used. Tests replace the box through SetPresenter.
namespace NoticeBox {

void Show(QWidget* parent, const QString& text);
void SetPresenter(std::function<void(const QString& text)> presenter);

}  // namespace NoticeBox
