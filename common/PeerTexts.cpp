/*
 * Builds peer messages by appending to the protocol's word, with names and texts copied in byte
 * for byte.
 */
#include "common/PeerTexts.h"

#include <algorithm>

namespace PeerTexts {

MessageText InviteMessage(std::string_view callerName) {
    MessageText message(Invite);
    message.append(callerName);
    return message;
}

MessageText UnprovenNotice(std::size_t members) {
    MessageText message(UnprovenMembers);
    // The cap keeps the count to one digit and the notice at UnprovenNoticeBytes: 12 members give
    // "Unproven:9".
    message.push_back(static_cast<char>('0' + std::min<std::size_t>(members, 9)));
    return message;
}

MessageText TalkLine(std::string_view speakerName, std::string_view text) {
    MessageText message(Talk);
    message.append(speakerName).append(":").append(text);
    return message;
}

}  // namespace PeerTexts
