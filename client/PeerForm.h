#pragma once

#include <string_view>

#include "common/MessageJoiner.h"

// How far a message on port 5555 tells where it ends. A voice frame is whole once it holds a
// whole capture buffer, and the hub's answers as soon as they stand there. Invitations and talk
// lines run to the end of the text, so they end with a quiet connection. A message that begins
// with none of the peer words, and cannot grow into one, means the same whatever follows: whole
// at once.
MessageForm PeerForm(std::string_view message);

// The joining of the hub's connections and the chat connection.
JoinRule PeerJoinRule();
