#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/MessageText.h"

// Reading the server's answers on the presence connection, apart from the widgets.
namespace PresenceReply {

// The names of a "Users:" reply, each closed by FieldSep, in the server's order; an empty name
// ends the list, and so does a last name that no FieldSep closes.
std::vector<MessageText> ParseUserNames(std::string_view payload);

struct OnlineList {
    bool NewMsg = false;
    // One row per entry, its fields in the order sent; a row closed by RecSep or by the end.
    std::vector<std::vector<MessageText>> Rows;
    // Where each row's hub listens, where the server told it (0 where not); empty for a list
    // of the design's form, which tells none.
    std::vector<std::uint16_t> Ports;
};

// An "Online:" reply: the six-byte flag, then entries of fields each closed by FieldSep, every
// entry closed by RecSep. Bytes after the last FieldSep are not a field.
OnlineList ParseOnline(std::string_view payload);
// The entries alone, as an online list and a changes answer carry them after their heads.
std::vector<std::vector<MessageText>> ParseRows(std::string_view rows);

}  // namespace PresenceReply
