#include "platform/NoticeBox.h"

#include <QMessageBox>

namespace {

std::function<void(const QString&)>& Presenter() {
    static std::function<void(const QString&)> presenter;
    return presenter;
}

}  // namespace

namespace NoticeBox {

void Show(QWidget* parent, const QString& text) {
    if (Presenter()) {
        Presenter()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    // What it shows is often the server's answer: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Stays in force for later calls of Show; an empty function brings the box back.
void SetPresenter(std::function<void(const QString&)> presenter) {
    Presenter() = std::move(presenter);
}

}  // namespace NoticeBox
