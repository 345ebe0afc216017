/*
 * Judges from a peer message's first bytes and its size where it ends, and packs that into a
 * JoinRule for MessageJoiner. PeerForm gives the length to cut off, or 0 to wait; PeerBreak is
 * asked earlier, when a piece arrives while a message is held.
 */
#include "common/PeerForm.h"

#include "common/PeerTexts.h"

namespace {

constexpr std::size_t FrameLength = PeerTexts::Voice.size() + PeerTexts::VoiceFrameBytes;

// True only for a proper prefix: "Inv" may still become "Invite:", but the full word may not.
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
    // A hub's answer is the word alone: what came with it (a new hub's notice, a member's line)
    // is a message of its own.
    for (const std::string_view word : {PeerTexts::Accept, PeerTexts::Refuse}) {
        if (message.starts_with(word)) {
            return word.size();
        }
    }
    if (message.starts_with(PeerTexts::UnprovenMembers)) {
        return message.size() >= PeerTexts::UnprovenNoticeBytes ? PeerTexts::UnprovenNoticeBytes
                                                                : 0;
    }
    // Voice and Talk need no MayGrowInto test, because each is a single letter and shows itself in
    // the first byte.
    if (message.empty() || message.starts_with(PeerTexts::Invite) ||
        message.starts_with(PeerTexts::Talk) || MayGrowInto(message, PeerTexts::Invite) ||
        MayGrowInto(message, PeerTexts::Accept) || MayGrowInto(message, PeerTexts::Refuse) ||
        MayGrowInto(message, PeerTexts::UnprovenMembers)) {
        return 0;
    }
    return message.size();
}

bool PeerBreak(std::string_view held, std::string_view piece) {
    // A held voice frame is never broken off: its missing sound bytes may have any value, even
    // those that look like a new message.
    return !held.starts_with(PeerTexts::Voice) &&
           (IsFrame(piece) ||
            (held.starts_with(PeerTexts::Talk) && piece.starts_with(PeerTexts::UnprovenMembers)));
}

JoinRule PeerJoinRule() {
    JoinRule rule;
    rule.Form = PeerForm;
    rule.Breaks = PeerBreak;
    return rule;
}
