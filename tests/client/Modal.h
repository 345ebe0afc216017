#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

// Runs `open`, which shows `dialog` modally; `answer` runs once the dialog is the modal window.
// Returns the dialog's result; `wasModal` tells whether it was ever modal.
inline int RunModal(QDialog& dialog, const std::function<void()>& open,
                    const std::function<void()>& answer, bool* wasModal = nullptr) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() == &dialog) {
            poll.stop();
            if (wasModal != nullptr) {
                *wasModal = true;
            }
            answer();
        }
    });
    poll.start(10);
    open();
    return dialog.result();
}
