#include "platform/ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "platform/GbkText.h"

namespace {

std::function<void(const QString&, const QString&)>& Presenter() {
    // Made on first use, so it is ready even for a call during static initialization.
    static std::function<void(const QString&, const QString&)> presenter;
    return presenter;
}

}  // namespace

namespace ErrorBox {

QString Caption() {
    return CaptionOf(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

QString CaptionOf(const QString& programName) {
    return programName.left(1) + programName.mid(1).toLower();
}

QString WithFullStop(const QString& text) {
    // Compared by character code: "Failed" gains a full stop, while "Failed." and a text ending in
    // ")" stay as they are.
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) {
        return text + QLatin1Char('.');
    }
    return text;
}

void Show(const QString& text) {
    const QString shown = WithFullStop(text);
    if (Presenter()) {
        Presenter()(Caption(), shown);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Caption(), shown, QMessageBox::Ok);
    // An error may carry a peer's name or a file's: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Our errors carry GBK texts, like every other text below the widgets.
void Show(const std::exception& error) {
    Show(FromGbk(error.what()));
}

void SetPresenter(std::function<void(const QString&, const QString&)> presenter) {
    // An empty function brings the box back.
    Presenter() = std::move(presenter);
}

}  // namespace ErrorBox
