#include "client/core/HubRelay.h"

#include <algorithm>

#include "common/PeerTexts.h"

namespace {

// "正打入电话。" (is calling in.)
constexpr std::string_view CallingIn = "\xD5\xFD\xB4\xF2\xC8\xEB\xB5\xE7\xBB\xB0\xA1\xA3";
constexpr std::string_view Unproven = HubRelay::UnprovenMark;
// "的呼叫已按管理员的设置拒绝" (call refused by the administrator's setting)
constexpr std::string_view RefusedBySetting =
    "\xB5\xC4\xBA\xF4\xBD\xD0\xD2\xD1\xB0\xB4\xB9\xDC\xC0\xED\xD4\xB1\xB5\xC4"
    "\xC9\xE8\xD6\xC3\xBE\xDC\xBE\xF8";
// "的呼叫已拒绝：身份不符" (call refused: identity does not match)
constexpr std::string_view RefusedMismatch =
    "\xB5\xC4\xBA\xF4\xBD\xD0\xD2\xD1\xBE\xDC\xBE\xF8\xA3\xBA\xC9\xED\xB7\xDD"
    "\xB2\xBB\xB7\xFB";

// "的呼叫已拒绝：名字不合规" (call refused: not a name)
constexpr std::string_view RefusedNotAName =
    "\xB5\xC4\xBA\xF4\xBD\xD0\xD2\xD1\xBE\xDC\xBE\xF8\xA3\xBA\xC3\xFB\xD7\xD6\xB2\xBB\xBA"
    "\xCF\xB9\xE6";

// A GBK byte below 0x20 or 0x7F is a control character whatever stands beside it: lead and
// trail bytes of GBK characters are all 0x40 or above.
bool ControlByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7F;
}

bool HoldsControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), ControlByte);
}

// The status line shows the first bytes of a name, its control characters as "?".
MessageText Shown(std::string_view name) {
    MessageText shown(name.substr(0, HubRelay::ShownNameBytes));
    std::replace_if(shown.begin(), shown.end(), ControlByte, '?');
    return shown;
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
        } else if (!IsName(caller)) {
            // A line break in the name under which a member speaks would let it write lines
            // that read as somebody else's.
            action.Status = Shown(caller).append(RefusedNotAName);
        } else if (!proven && refuseUnproven_) {
            action.Status = MessageText(Unproven) + Shown(caller);
            action.Status.append(RefusedBySetting);
        } else if (!dialIn || (!proven && asking_)) {
            // Refused as the dial-in box says, or while the user is asked about another.
        } else if (!proven && certified_) {
            action.What = HubAction::Kind::Ask;
            action.Answer.clear();
            asking_.emplace(from.Serial, caller);
        } else {
            action.What = HubAction::Kind::AcceptCall;
            action.Answer = PeerTexts::Accept;
            admitted_[from.Serial] = {caller, proven};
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
        // A typed line is one line (a tab pasted into it aside): one that breaks would show
        // its last part as a line of its own, beginning with whatever name the sender chose.
        const bool breaks = std::any_of(message.Text.begin(), message.Text.end(), [](char byte) {
            return byte != '\t' && ControlByte(byte);
        });
        if (message.Text.size() > MaxTalkTextBytes || breaks) {
            return action;
        }
        // A member let in proving no name speaks under "未验证：" and its name, so that no
        // listener takes the name for one this hub vouches for.
        const auto admitted = admitted_.find(from.Serial);
        MessageText speaker = admitted == admitted_.end() ? ownName_ : admitted->second.Name;
        if (admitted != admitted_.end() && !admitted->second.Proven && certified_) {
            speaker.insert(0, Unproven);
        }
        action.Relayed = PeerTexts::TalkLine(speaker, message.Text);
    } else if (message.What == PeerMessage::Kind::VoiceFrame) {
        action.Relayed = MessageText(PeerTexts::Voice) + message.Text;
    } else {
        return action;
    }
    for (const std::uint64_t member : Members(peers, localIP)) {
        if (member != from.Serial) {
            action.Receivers.push_back(member);
        }
    }
    return action;
}

bool HubRelay::IsName(std::string_view name) {
    return name.size() <= MaxNameBytes && !HoldsControl(name);
}

std::vector<std::uint64_t> HubRelay::Members(const std::vector<HubPeer>& peers,
                                             std::string_view localIP) const {
    std::vector<std::uint64_t> members;
    for (const HubPeer& peer : peers) {
        if (Admitted(peer, localIP)) {
            members.push_back(peer.Serial);
        }
    }
    return members;
}

std::optional<HubAction> HubRelay::Answer(std::uint64_t serial, bool yes) {
    if (!asking_ || asking_->first != serial) {
        return std::nullopt;
    }
    HubAction action;
    action.Caller = asking_->second;
    action.Status = MessageText(Unproven) + Shown(action.Caller);
    action.Status.append(CallingIn);
    asking_.reset();
    if (yes) {
        action.What = HubAction::Kind::AcceptCall;
        action.Answer = PeerTexts::Accept;
        admitted_[serial] = {action.Caller, false};
    } else {
        action.What = HubAction::Kind::Refuse;
        action.Answer = PeerTexts::Refuse;
    }
    return action;
}

bool HubRelay::Forget(std::uint64_t serial) {
    admitted_.erase(serial);
    if (!asking_ || asking_->first != serial) {
        return false;
    }
    asking_.reset();
    return true;
}

std::size_t HubRelay::UnprovenMembers() const {
    if (!certified_) {
        return 0;  // nobody proves anything: no member stands out
    }
    std::size_t count = 0;
    for (const auto& [serial, member] : admitted_) {
        count += member.Proven ? 0 : 1;
    }
    return count;
}

bool HubRelay::Own(const HubPeer& peer, std::string_view localIP) const {
    return certified_ ? peer.OwnKey : peer.RemoteAddress == localIP;
}

bool HubRelay::Admitted(const HubPeer& peer, std::string_view localIP) const {
    return Own(peer, localIP) || admitted_.contains(peer.Serial);
}
