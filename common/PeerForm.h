#pragma once

#include <string_view>

#include "common/MessageJoiner.h"

// How far a message on port 5555 tells where it ends. A voice frame is one capture buffer
// long, so frames that came together are taken apart, and a frame that arrives while a talk
// line waits for its end begins a message of its own (a speaker's frames follow each other
// closer than any quiet time). The hub's answers are whole as soon as they stand there, and so
// is its notice of unproven members, whose length is fixed; one arriving in a piece of its own
// while a talk line waits begins a message of its own too.
// Invitations and talk lines run to the end of the text, so they end with a quiet connection.
// A message that begins with none of the peer words, and cannot grow into one, means the same
// whatever follows: whole at once.
std::size_t PeerForm(std::string_view message);
bool PeerBreak(std::string_view held, std::string_view piece);

// The joining of the hub's connections and the chat connection.
JoinRule PeerJoinRule();
