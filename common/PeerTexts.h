#pragma once

#include <cstddef>
#include <string_view>

#include "common/MessageText.h"

// The peer protocol on port 5555, between a client's chat connection and a hub: the words both
// sides recognise by their first bytes, and the builders of what a client sends.
namespace PeerTexts {

inline constexpr std::string_view Invite = "Invite:";
inline constexpr std::string_view Accept = "Accept";
inline constexpr std::string_view Refuse = "Refuse";
inline constexpr std::string_view Talk = "T";
inline constexpr std::string_view Voice = "V";
// From a hub to its members (new hubs only; an old chat connection ignores it): how many
// members prove no name, one digit, 9 standing for nine or more. Sent whenever that changes
// and to each member let in while it is not 0.
inline constexpr std::string_view UnprovenMembers = "Unproven:";
inline constexpr std::size_t UnprovenNoticeBytes = UnprovenMembers.size() + 1;
// The sound bytes of one voice frame: 50 ms of 8 kHz 16-bit mono.
inline constexpr std::size_t VoiceFrameBytes = 800;

// "Invite:" and the caller's name.
MessageText InviteMessage(std::string_view callerName);
MessageText UnprovenNotice(std::size_t members);
// "T", the speaker's name, ":" and the typed text.
MessageText TalkLine(std::string_view speakerName, std::string_view text);

}  // namespace PeerTexts
