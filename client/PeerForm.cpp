/*
 * Judges from its opening bytes whether peer text received so far is a whole message or still
 * open, and wraps that test in a joining rule.
 */
#include "client/PeerForm.h"

#include "common/PeerTexts.h"

namespace {

// Strictly shorter, because a complete word is settled by the starts_with tests.
bool MayGrowInto(std::string_view message, std::string_view word) {
    return message.size() < word.size() && word.starts_with(message);
}

}  // namespace

MessageForm PeerForm(std::string_view message) {
    if (message.starts_with(PeerTexts::Voice)) {
        return message.size() >= PeerTexts::Voice.size() + PeerTexts::VoiceFrameBytes
                   ? MessageForm::Whole
                   : MessageForm::Open;
    }
    if (message.starts_with(PeerTexts::Accept) || message.starts_with(PeerTexts::Refuse)) {
        return MessageForm::Whole;
    }
    // Empty text stays open, since it could still become anything.
    if (message.empty() || message.starts_with(PeerTexts::Invite) ||
        message.starts_with(PeerTexts::Talk) || MayGrowInto(message, PeerTexts::Invite) ||
        MayGrowInto(message, PeerTexts::Accept) || MayGrowInto(message, PeerTexts::Refuse)) {
        return MessageForm::Open;
    }
    return MessageForm::Whole;
}

JoinRule PeerJoinRule() {
    JoinRule rule;
    rule.Form = PeerForm;
    return rule;
}
