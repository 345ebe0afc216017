/*
 * Keeps two maps in step: the connection for each name, and the names for each connection. Hold
 * and Release change both; Gone empties the connection's list but leaves its names marked Nobody,
 * so such a name is in holders_ alone. LoggedOn can therefore erase it there without touching
 * held_.
 */
#include "server/core/NameHolders.h"

#include <iterator>

void NameHolders::Hold(std::string_view name, std::uint64_t connection) {
    const auto held = holders_.find(name);
    if (held != holders_.end()) {
        // Left on the old connection's list, the name would be set to Nobody when that connection
        // closes, though another holds it by then.
        Unlist(name, held->second);
        held->second = connection;
    } else {
        holders_.emplace(std::string(name), connection);
    }
    held_.emplace(connection, std::string(name));
}

void NameHolders::Gone(std::uint64_t connection) {
    const auto [first, last] = held_.equal_range(connection);
    for (auto entry = first; entry != last; ++entry) {
        holders_.find(entry->second)->second = Nobody;
    }
    held_.erase(first, last);
}

void NameHolders::Release(std::string_view name) {
    const auto held = holders_.find(name);
    if (held != holders_.end()) {
        Unlist(name, held->second);
        holders_.erase(held);
    }
}

bool NameHolders::LoggedOn(std::string_view name) {
    const auto held = holders_.find(name);
    if (held == holders_.end() || held->second != Nobody) {
        return false;
    }
    holders_.erase(held);
    return true;
}

bool NameHolders::Serves(std::string_view name, std::uint64_t connection) const {
    const auto held = holders_.find(name);
    // A connection numbered 0 would equal Nobody, hence the separate test.
    return held == holders_.end() || (held->second != Nobody && held->second == connection);
}

void NameHolders::Unlist(std::string_view name, std::uint64_t connection) {
    const auto [first, last] = held_.equal_range(connection);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == name) {
            held_.erase(entry);
            return;
        }
    }
}

const std::string* NameHolders::HeldBy(std::uint64_t connection) const {
    if (connection == Nobody) {
        return nullptr;
    }
    const auto [first, last] = held_.equal_range(connection);
    // Equal keys stay in the order they were added, so the last is the latest proved.
    return first == last ? nullptr : &std::prev(last)->second;
}
