#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>

// The application's error box: the error's text (with a full stop added when its last
// character sorts after "."), an error icon, OK, and the program's title as caption.
namespace ErrorBox {

// The program file's name with every letter after the first in lower case: "Kelvams".
QString Caption();
QString CaptionOf(const QString& programName);
QString WithFullStop(const QString& text);

// Shows the box, or hands it to the presenter set below (headless runs and tests).
void Show(const QString& text);
void Show(const std::exception& error);
void SetPresenter(std::function<void(const QString& caption, const QString& text)> presenter);

// Runs a handler body; an exception that leaves it is shown here and goes no further, so the
// event loop never sees one and the program goes on with the next event.
template <typename Body>
bool Guard(Body&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        Show(error);
    }
    return false;
}

}  // namespace ErrorBox
