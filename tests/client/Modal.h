#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

// Runs `answer` once `ready` holds, polled from the event loop (so also inside the modal loops
// that the test's own actions start). When `ready` does not hold within the deadline the test
// fails and every modal window is closed, so a dialog that never comes ends the test with a
// message instead of hanging it.
// Returns the poll, which the caller may stop once it no longer waits.
inline QPointer<QTimer> AnswerWhenReady(const std::function<bool()>& ready,
                                        const std::function<void()>& answer,
                                        int deadlineMs = 10000) {
    auto* poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, ready, answer, deadlineMs] {
        if (ready()) {
            poll->stop();
            poll->deleteLater();
            answer();
        } else if (clock->elapsed() > deadlineMs) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "the awaited dialog was not ready within " << deadlineMs << " ms";
            while (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
                QApplication::processEvents();
                if (QApplication::activeModalWidget() == modal) {
                    break;
                }
            }
        }
    });
    poll->start(10);
    return poll;
}

// Runs `open`, which shows `dialog` modally; `answer` runs once the dialog is the modal window.
// Returns the dialog's result; `wasModal` tells whether it was ever modal.
inline int RunModal(QDialog& dialog, const std::function<void()>& open,
                    const std::function<void()>& answer, bool* wasModal = nullptr) {
    const QPointer<QTimer> poll =
        AnswerWhenReady([&dialog] { return QApplication::activeModalWidget() == &dialog; },
                        [answer, wasModal] {
                            if (wasModal != nullptr) {
                                *wasModal = true;
                            }
                            answer();
                        });
    open();
    if (poll) {
        delete poll.data();  // the dialog never came: `wasModal` says so
    }
    return dialog.result();
}
