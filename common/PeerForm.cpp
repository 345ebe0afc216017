#include "common/PeerForm.h"

#include "common/PeerTexts.h"

namespace {

constexpr std::size_t FrameLength = PeerTexts::Voice.size() + PeerTexts::VoiceFrameBytes;

bool MayGrowInto(std::string_view message, std::string_view word) {
    return message.size() < word.size() && word.starts_with(message);
}

bool IsFrame(std::string_view bytes) {
    return bytes.starts_with(PeerTexts::Voice) && bytes.size() >= FrameLength;
}

}  // namespace

std::size_t PeerForm(std::string_view message) {
    if (message.starts_with(PeerTexts::Voice)) {
        return IsFrame(message) ? FrameLength : 0;
    }
    if (message.starts_with(PeerTexts::Accept) || message.starts_with(PeerTexts::Refuse)) {
        return message.size();
    }
    if (message.empty() || message.starts_with(PeerTexts::Invite) ||
        message.starts_with(PeerTexts::Talk) || MayGrowInto(message, PeerTexts::Invite) ||
        MayGrowInto(message, PeerTexts::Accept) || MayGrowInto(message, PeerTexts::Refuse)) {
        return 0;
    }
    return message.size();
}

bool PeerBreak(std::string_view held, std::string_view piece) {
    return !held.starts_with(PeerTexts::Voice) && IsFrame(piece);
}

JoinRule PeerJoinRule() {
    JoinRule rule;
    rule.Form = PeerForm;
    rule.Breaks = PeerBreak;
    return rule;
}
