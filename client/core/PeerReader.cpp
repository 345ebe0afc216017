/*
 * Sorts one whole peer message by its opening bytes and puts what follows them into the fields its
 * kind uses. The tests run in order and the first match decides; a message that matches none keeps
 * Kind::Other.
 */
#include "client/core/PeerReader.h"

#include "common/PeerTexts.h"

namespace PeerReader {

PeerMessage Read(std::string_view message) {
    PeerMessage read;
    std::string_view rest;
    if (MatchCommand(message, PeerTexts::Invite, rest)) {
        read.What = PeerMessage::Kind::Invitation;
        read.Name = MessageText(rest);
    } else if (message.starts_with(PeerTexts::Refuse)) {
        read.What = PeerMessage::Kind::Refuse;
    } else if (message.starts_with(PeerTexts::Accept)) {
        read.What = PeerMessage::Kind::Accept;
    } else if (MatchCommand(message, PeerTexts::Talk, rest)) {
        read.What = PeerMessage::Kind::TalkLine;
        read.Line = MessageText(rest);
        // Only the first colon splits the line: "Ann:at 5:30" gives Name "Ann" and Text "at 5:30".
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            read.Text = read.Line;
        } else {
            read.Name = MessageText(rest.substr(0, colon));
            read.Text = MessageText(rest.substr(colon + 1));
        }
    } else if (MatchCommand(message, PeerTexts::UnprovenMembers, rest) && rest.size() == 1 &&
               rest[0] >= '0' && rest[0] <= '9') {
        // A payload other than exactly one digit fails the test above and goes on to the Voice
        // test.
        read.What = PeerMessage::Kind::UnprovenMembers;
        read.Text = MessageText(rest);
    } else if (MatchCommand(message, PeerTexts::Voice, rest)) {
        read.What = PeerMessage::Kind::VoiceFrame;
        read.Text = MessageText(rest);
    }
    return read;
}

}  // namespace PeerReader
