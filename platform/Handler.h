#pragma once

#include <QObject>
#include <utility>

#include "platform/ErrorBox.h"

// Connects `signal` of `sender` to `handler`, which runs through ErrorBox::Guard: every control,
// timer and socket handler is wired this way, so none can let an exception reach the event
// loop. The signal's arguments are not passed on; handlers read their controls.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection OnSignal(Sender* sender, Signal signal, QObject* context, Handler handler) {
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)] { ErrorBox::Guard(handler); });
}
