// Feeds arbitrary reads on four connections to a hub and on a chat connection, as the client
// takes them: each connection's reads are joined into messages by the peer form (and the quiet
// time, here after a read marked so), every message is read once by the peer reader, the hub's
// decisions are made for it and the chat connection's words drive a call machine. Checks that
// no one who was not admitted is heard, that only a protected hub asks about a caller and only
// about one proving no name, that nothing but talk lines and voice frames is relayed, that a
// relayed talk line carries its sender's name (marked when nobody proved it), and that the call
// machine stays in a phase it can be in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/CallMachine.h"
#include "client/core/HubRelay.h"
#include "client/core/PeerReader.h"
#include "common/MessageJoiner.h"
#include "common/PeerForm.h"
#include "common/PeerTexts.h"
#include "fuzz/FuzzReads.h"

namespace {

// Reads (FuzzReads.h): the selector of each picks the connection
// (4 is the chat connection), bit 0x40 ends the quiet time after it, bit 0x20 turns the dial-in
// choice over, bit 0x10 certifies the hub, bit 0x80 closes the connection after it.
constexpr std::string_view Local = "10.0.0.1";
const std::array<HubPeer, 4> Peers{{{1, std::string(Local), std::nullopt, true},
                                    {2, "10.0.0.2", std::nullopt},
                                    {3, "10.0.0.3", MessageText("bob")},
                                    {4, "10.0.0.4", MessageText("me")}}};

struct Hub {
    HubRelay relay;
    std::vector<HubPeer> open{Peers.begin(), Peers.end()};
    std::array<bool, 4> admitted{};
    std::array<MessageText, 4> names{};
    // Let in proving its name.
    std::array<bool, 4> proven{};
    bool certified = false;
};

bool IsOwn(const Hub& hub, std::size_t index) {
    return hub.certified ? Peers[index].OwnKey : Peers[index].RemoteAddress == Local;
}

void Heard(Hub& hub, std::size_t index, std::string_view text, bool dialIn) {
    const PeerMessage message = PeerReader::Read(text);
    const HubAction action = hub.relay.Read(hub.open, Peers[index], message, Local, dialIn);
    if (message.What == PeerMessage::Kind::Invitation) {
        if (!action.Receivers.empty()) {
            std::abort();
        }
        HubAction taken = action;
        // Only a protected hub asks, only about a caller proving no name; the user says yes.
        if (action.What == HubAction::Kind::Ask) {
            if (!action.Answer.empty() || !hub.certified || Peers[index].ProvenName) {
                std::abort();
            }
            const std::optional<HubAction> answered = hub.relay.Answer(Peers[index].Serial, true);
            if (!answered) {
                std::abort();
            }
            taken = *answered;
        }
        if (taken.Answer.empty()) {
            std::abort();
        }
        if (taken.What == HubAction::Kind::AcceptCall) {
            hub.admitted[index] = true;
            hub.names[index] = message.Name;
            hub.proven[index] = Peers[index].ProvenName.has_value();
        }
        return;
    }
    if (action.Receivers.empty()) {
        return;
    }
    const bool member = IsOwn(hub, index) || hub.admitted[index];
    if (!member) {
        std::abort();
    }
    if (message.What == PeerMessage::Kind::VoiceFrame) {
        if (action.Relayed != MessageText(PeerTexts::Voice) + message.Text) {
            std::abort();
        }
    } else if (message.What == PeerMessage::Kind::TalkLine) {
        MessageText name = hub.admitted[index] ? hub.names[index] : MessageText("me");
        if (hub.admitted[index] && !hub.proven[index] && hub.certified) {
            name.insert(0, HubRelay::UnprovenMark);
        }
        if (action.Relayed != PeerTexts::TalkLine(name, message.Text)) {
            std::abort();
        }
    } else {
        std::abort();
    }
    for (const std::uint64_t receiver : action.Receivers) {
        const std::size_t to = receiver - 1;
        if (to >= Peers.size() || to == index || !(IsOwn(hub, to) || hub.admitted[to])) {
            std::abort();
        }
    }
}

void Said(CallMachine& call, std::string_view text) {
    const PeerMessage message = PeerReader::Read(text);
    if (message.What == PeerMessage::Kind::Accept) {
        call.Answered();
    } else if (message.What == PeerMessage::Kind::Refuse) {
        call.Refused();
    }
    if (call.Current() == CallMachine::Phase::InCall &&
        (!call.UnderWay() || !call.UnderWay()->Outgoing)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Hub hub;
    hub.relay.SetOwnName("me");
    CallMachine call;
    call.Dial("10.0.0.9", "carol");
    call.Connected();
    bool dialIn = true;
    std::array<MessageJoiner, 5> joiners{
        MessageJoiner(PeerJoinRule()), MessageJoiner(PeerJoinRule()), MessageJoiner(PeerJoinRule()),
        MessageJoiner(PeerJoinRule()), MessageJoiner(PeerJoinRule())};

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (const std::optional<FuzzRead> next = NextRead(input)) {
        const std::uint8_t selector = next->Selector;
        const std::string_view read = next->Bytes;
        dialIn = dialIn != ((selector & 0x20) != 0);
        if ((selector & 0x10) != 0 && !hub.certified) {
            hub.certified = true;
            hub.relay.SetCertified();
        }
        const std::size_t index = selector % 5;
        std::vector<MessageText> messages = joiners[index].Take(read);
        if ((selector & 0xC0) != 0) {
            if (auto waiting = joiners[index].Flush()) {
                messages.push_back(*waiting);
            }
        }
        for (const MessageText& message : messages) {
            if (index == 4) {
                Said(call, message);
            } else {
                Heard(hub, index, message, dialIn);
            }
        }
        if ((selector & 0x80) != 0 && index < 4) {
            hub.relay.Forget(Peers[index].Serial);
            hub.admitted[index] = false;
            joiners[index] = MessageJoiner(PeerJoinRule());
        }
    }
    return 0;
}
