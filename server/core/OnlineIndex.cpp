#include "server/core/OnlineIndex.h"

OnlineIndex::OnlineIndex(const std::vector<TUser*>& online) {
    byName_.reserve(online.size());
    byAddress_.reserve(online.size());
    for (TUser* user : online) {
        byName_.try_emplace(user->Name, user);
        byAddress_.try_emplace(user->IP, user);
        ++atAddress_[user->IP];
    }
}

TUser* OnlineIndex::OnlineNamed(std::string_view name) const {
    const auto found = byName_.find(name);
    return found != byName_.end() ? found->second : nullptr;
}

TUser* OnlineIndex::OnlineAt(std::string_view address) const {
    const auto found = byAddress_.find(address);
    return found != byAddress_.end() ? found->second : nullptr;
}

bool OnlineIndex::Shared(std::string_view address) const {
    const auto found = atAddress_.find(address);
    return found != atAddress_.end() && found->second > 1;
}
