#pragma once

#include <string_view>

#include "common/MessageJoiner.h"

// How far a request on port 6666 tells where it ends. Without payload ("GetTime:",
// "GetOnline:", "GetUsers:") the prefix is enough, and a registration is whole at its fifth
// FieldSep. Names and passwords run to the end of the text, and the CR LF CR LF that ends our
// clients' "PutMsg:" bodies also stands wherever a message has a blank line, so "Login:",
// "RegModify:", "Logout:", "GetMsg:", "ClearMsg:" and "PutMsg:" end only when the connection
// goes quiet. "Cert:" is whole at the end of its public key, "GetChanges:" at its second
// FieldSep, where a request sent right behind it begins. A text that begins no request and
// cannot grow into one gets the address reply whatever follows, so it is whole at once.
std::size_t RequestForm(std::string_view request);

// The joining of every connection of the server: requests of up to one MiB.
JoinRule RequestJoinRule(int quietMs);
