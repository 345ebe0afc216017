#pragma once

#include <exception>
#include <functional>

// Runs a handler's body; what it throws goes to `onTrouble` (when set), for whoever shows the
// session, and never reaches the event loop, which goes on with the next event.
template <typename Body>
void Guarded(const std::function<void(const std::exception&)>& onTrouble, Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        if (onTrouble) {
            onTrouble(error);
        }
    }
}
