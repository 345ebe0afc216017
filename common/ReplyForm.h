#pragma once

#include <string_view>

#include "common/MessageJoiner.h"

// How far a reply on port 6666 tells where it ends. A result text is whole as it stands, a
// certificate at its PEM end, a changes answer at the length it carries. Lists
// and boards have no end that could not also stand between their entries (a FieldSep, a
// RecSep, the CR LF CR LF after every message), so they, the requester's address and whatever
// else end with a quiet connection.
std::size_t ReplyForm(std::string_view reply);

// The joining of the client's connections to the server. A board may grow far beyond one
// request, so replies of up to 16 MiB are held.
JoinRule ReplyJoinRule();
