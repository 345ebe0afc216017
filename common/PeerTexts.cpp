#include "common/PeerTexts.h"

namespace PeerTexts {

MessageText InviteMessage(std::string_view callerName) {
    MessageText message(Invite);
    message.append(callerName);
    return message;
}

MessageText TalkLine(std::string_view speakerName, std::string_view text) {
    MessageText message(Talk);
    message.append(speakerName).append(":").append(text);
    return message;
}

}  // namespace PeerTexts
