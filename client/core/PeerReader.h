#pragma once

#include <string_view>

#include "common/MessageText.h"

// One whole message of the peer protocol, read once into what it says. Where a message ends
// is the joining's business (PeerForm); what it means is decided here, for the hub and for
// the chat connection alike. A word that carries its own length needs its rule in PeerForm,
// so the joiner hands it over whole, and its kind here.
struct PeerMessage {
    enum class Kind { Invitation, Accept, Refuse, TalkLine, VoiceFrame, UnprovenMembers, Other };
    Kind What = Kind::Other;
    // Invitation: the name it calls with. Talk line: the speaker, the bytes before the first
    // ':', empty when the line has none.
    MessageText Name;
    // Talk line: what was said, after the speaker's ':' (the whole line when there is none).
    // Voice frame: the sound bytes. Unproven members: the one digit.
    MessageText Text;
    // Talk line: the line as the talk board shows it, the speaker and ':' included.
    MessageText Line;
};

namespace PeerReader {

// Recognised by the first bytes, as every peer does: "Invite:", "Refuse", "Accept", "T", "V".
PeerMessage Read(std::string_view message);

}  // namespace PeerReader
