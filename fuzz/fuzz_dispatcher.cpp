// Feeds arbitrary reads on three connections to the server's side of port 6666, as the listener
// and the dispatcher take them: each connection's first byte decides between TLS and plain, a
// plain connection's reads are joined into requests by their form (and the quiet time, here at
// the end of each read marked so), and every request goes to the dispatcher with whether it came
// inside TLS. Checks that the directory keeps its invariants and that nothing carrying a
// password is served from the clear where the rule forbids it, and no certificate ever is.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/MessageJoiner.h"
#include "common/ReplyTexts.h"
#include "common/RequestForm.h"
#include "common/RequestTexts.h"
#include "common/TlsOpening.h"
#include "fuzz/FuzzReads.h"
#include "server/core/PasswordHasher.h"
#include "server/core/RequestDispatcher.h"
#include "server/core/UserDirectory.h"

namespace {

// Reads (FuzzReads.h): the selector of each picks the connection
// (and so the requester); bit 0x40 ends the quiet time after it, bit 0x80 closes the connection
// after it; some run the presence countdown first. Bit 0x20 of the input's first byte sets the
// TLS rule.
constexpr std::string_view Addresses[] = {"127.0.0.1", "10.0.0.2", "10.0.0.3"};
constexpr std::string_view Signed = "SIGNED";

struct Connection {
    TlsOpening::Kind Opening = TlsOpening::Kind::Undecided;
    MessageJoiner Joiner{RequestJoinRule(0)};
};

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

void Serve(RequestDispatcher& dispatcher, const UserDirectory& directory, std::string_view request,
           std::string_view requester, bool inside, bool rule) {
    const std::size_t users = directory.UserList().size();
    const std::size_t online = directory.OnlineList().size();
    const DispatchResult result = dispatcher.DispatchNow(request, requester, inside);
    CheckInvariants(directory);
    // A client splits a changes answer from what follows by its length: it must be exact.
    if (result.Reply && result.Reply->starts_with(ReplyTexts::Changes)) {
        const std::size_t sep = result.Reply->find(FieldSep);
        if (sep == std::string::npos ||
            std::to_string(result.Reply->size() - sep - 1) !=
                result.Reply->substr(ReplyTexts::Changes.size(),
                                     sep - ReplyTexts::Changes.size())) {
            std::abort();
        }
    }
    if (!inside) {
        // A certificate proves a name to every peer: never one for a request in the clear.
        if (result.Reply && result.Reply->starts_with(ReplyTexts::Certificate) &&
            result.Reply->size() > ReplyTexts::Certificate.size()) {
            std::abort();
        }
        // Under the rule, a password from the clear neither registers nor logs anyone on.
        if (rule &&
            (directory.UserList().size() > users || (request.starts_with(RequestTexts::Login) &&
                                                     directory.OnlineList().size() > online))) {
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
    dispatcher.SetPeerSigner(
        [](std::string_view, std::string_view) { return MessageText(Signed); });
    const bool rule = size > 0 && (data[0] & 0x20) != 0;
    dispatcher.RequireProtectedPasswords(rule);
    std::array<Connection, 3> connections;

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (const std::optional<FuzzRead> next = NextRead(input)) {
        const std::uint8_t selector = next->Selector;
        const std::string_view read = next->Bytes;
        if (selector % 7 == 0) {
            directory.ExpireTick();
        }
        const std::size_t index = selector % 3;
        Connection& connection = connections[index];
        const std::string_view requester = Addresses[index];
        if (connection.Opening == TlsOpening::Kind::Undecided) {
            connection.Opening = TlsOpening::Of(read);
            // The handshake itself is TLS's business; what follows on this connection stands
            // for what TLS hands over.
            if (connection.Opening == TlsOpening::Kind::Tls) {
                continue;
            }
        }
        const bool inside = connection.Opening == TlsOpening::Kind::Tls;
        if (inside) {
            Serve(dispatcher, directory, read, requester, true, rule);
        } else if (connection.Opening == TlsOpening::Kind::Plain) {
            for (const MessageText& request : connection.Joiner.Take(read)) {
                Serve(dispatcher, directory, request, requester, false, rule);
            }
            if ((selector & 0xC0) != 0) {
                if (auto waiting = connection.Joiner.Flush()) {
                    Serve(dispatcher, directory, *waiting, requester, false, rule);
                }
            }
        }
        if ((selector & 0x80) != 0) {
            connection = Connection();
        }
    }
    return 0;
}
