#include "client/core/HubRelay.h"

#include "common/PeerTexts.h"

namespace {

// "正打入电话。" (is calling in.)
constexpr std::string_view CallingIn = "\xD5\xFD\xB4\xF2\xC8\xEB\xB5\xE7\xBB\xB0\xA1\xA3";
// "未验证：" (unproven:)
constexpr std::string_view Unproven = "\xCE\xB4\xD1\xE9\xD6\xA4\xA3\xBA";
// "的呼叫已按管理员的设置拒绝" (call refused by the administrator's setting)
constexpr std::string_view RefusedBySetting =
    "\xB5\xC4\xBA\xF4\xBD\xD0\xD2\xD1\xB0\xB4\xB9\xDC\xC0\xED\xD4\xB1\xB5\xC4"
    "\xC9\xE8\xD6\xC3\xBE\xDC\xBE\xF8";
// "的呼叫已拒绝：身份不符" (call refused: identity does not match)
constexpr std::string_view RefusedMismatch =
    "\xB5\xC4\xBA\xF4\xBD\xD0\xD2\xD1\xBE\xDC\xBE\xF8\xA3\xBA\xC9\xED\xB7\xDD"
    "\xB2\xBB\xB7\xFB";

MessageText Shown(std::string_view name) {
    return MessageText(name.substr(0, HubRelay::ShownNameBytes));
}

}  // namespace

HubAction HubRelay::Read(const std::vector<HubPeer>& peers, const HubPeer& from,
                         const PeerMessage& message, std::string_view localIP, bool dialIn) {
    HubAction action;
    if (message.What == PeerMessage::Kind::Invitation) {
        const MessageText& caller = message.Name;
        const bool proven = from.ProvenName.has_value();
        action.Caller = caller;
        action.Status = (proven ? MessageText() : MessageText(Unproven)) + Shown(caller);
        action.Status.append(CallingIn);
        action.What = HubAction::Kind::Refuse;
        action.Answer = PeerTexts::Refuse;
        if (proven && *from.ProvenName != caller) {
            // Someone proving one name and calling with another poses as somebody.
            action.Status = Shown(caller).append(RefusedMismatch);
        } else if (Own(from, localIP)) {
            action.Status = Shown(caller).append(CallingIn);
            action.What = HubAction::Kind::AcceptOwn;
            action.Answer = PeerTexts::Accept;
        } else if (!proven && refuseUnproven_) {
            action.Status = MessageText(Unproven) + Shown(caller);
            action.Status.append(RefusedBySetting);
        } else if (dialIn) {
            action.What = HubAction::Kind::AcceptCall;
            action.Answer = PeerTexts::Accept;
            admitted_[from.Serial] = caller;
        }
        return action;
    }
    // Members say talk lines and voice frames, nothing else: a control word from one of them
    // is about no call of the others. A talk line goes out under the name its connection came
    // in with, so no member speaks as another.
    if (!Admitted(from, localIP)) {
        return action;
    }
    if (message.What == PeerMessage::Kind::TalkLine) {
        if (message.Text.size() > MaxTalkTextBytes) {
            return action;
        }
        const auto admitted = admitted_.find(from.Serial);
        action.Relayed = PeerTexts::TalkLine(
            admitted == admitted_.end() ? ownName_ : admitted->second, message.Text);
    } else if (message.What == PeerMessage::Kind::VoiceFrame) {
        action.Relayed = MessageText(PeerTexts::Voice) + message.Text;
    } else {
        return action;
    }
    for (const HubPeer& peer : peers) {
        if (peer.Serial != from.Serial && Admitted(peer, localIP)) {
            action.Receivers.push_back(peer.Serial);
        }
    }
    return action;
}

bool HubRelay::Own(const HubPeer& peer, std::string_view localIP) const {
    return certified_ ? peer.OwnKey : peer.RemoteAddress == localIP;
}

bool HubRelay::Admitted(const HubPeer& peer, std::string_view localIP) const {
    return Own(peer, localIP) || admitted_.contains(peer.Serial);
}
