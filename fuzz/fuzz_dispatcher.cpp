// Feeds arbitrary request sequences from three addresses to the server's dispatcher and checks
// that the directory keeps its invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/Clock.h"
#include "server/core/PasswordHasher.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserDirectory.h"

namespace {

// Requests in one input are parted by these two bytes; the first byte of each picks the
// requester, and some of them run the presence countdown first.
constexpr std::string_view Parting("\xFF\x00", 2);
constexpr std::string_view Addresses[] = {"127.0.0.1", "10.0.0.2", "10.0.0.3"};

void CheckInvariants(const UserDirectory& directory) {
    if (directory.UserList().size() > UserDirectory::MaxRegistrations) {
        std::abort();
    }
    for (const TUser* online : directory.OnlineList()) {
        const auto& users = directory.UserList();
        const bool owned = std::any_of(users.begin(), users.end(),
                                       [&](const auto& user) { return user.get() == online; });
        if (!owned || online->IP.empty() ||
            std::count(directory.OnlineList().begin(), directory.OnlineList().end(), online) != 1) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SystemClock clock;
    static const PasswordHasher hasher(PasswordHasher::CheapestCost);
    UserDirectory directory(clock, hasher);
    RequestDispatcher dispatcher(directory, clock);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const auto end = input.find(Parting);
        std::string_view request = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 2);
        if (request.empty()) {
            continue;
        }
        const auto selector = static_cast<std::uint8_t>(request.front());
        request.remove_prefix(1);
        if (selector % 7 == 0) {
            directory.ExpireTick();
        }
        dispatcher.DispatchNow(request, Addresses[selector % 3]);
        CheckInvariants(directory);
    }
    return 0;
}
