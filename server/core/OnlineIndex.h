#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/core/TUser.h"

// Who is online by name and by address, for the polls: a poll finds its user without walking
// an office's list. Built from the online list as it stands, and built again after it changes.
class OnlineIndex {
  public:
    explicit OnlineIndex(const std::vector<TUser*>& online);

    // The online user of that name, or none.
    TUser* OnlineNamed(std::string_view name) const;
    // The first online user, in log-on order, whose last log-on came from `address`: the
    // design's rule for a poll by address.
    TUser* OnlineAt(std::string_view address) const;
    // Whether more than one online user's last log-on came from `address` (a shared machine,
    // a gateway): a poll by that address alone cannot tell whose it is.
    bool Shared(std::string_view address) const;

  private:
    std::unordered_map<std::string_view, TUser*> byName_;
    std::unordered_map<std::string_view, TUser*> byAddress_;
    std::unordered_map<std::string_view, std::size_t> atAddress_;
};
