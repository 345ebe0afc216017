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
// The sound bytes of one voice frame: 50 ms of 8 kHz 16-bit mono.
inline constexpr std::size_t VoiceFrameBytes = 800;

// "Invite:" and the caller's name.
MessageText InviteMessage(std::string_view callerName);
// "T", the speaker's name, ":" and the typed text.
MessageText TalkLine(std::string_view speakerName, std::string_view text);

}  // namespace PeerTexts
