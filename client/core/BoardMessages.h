#pragma once

#include <string_view>
#include <vector>

#include "common/MessageText.h"

// One message of a board as fetched: the server opens each with "时间:" and its stamp, the
// sender's client writes "作者:" and "内容:" after it.
struct BoardMessage {
    MessageText Author;  // empty when the message names none
    MessageText Text;    // the whole message, stamp and labels with it, without its blank line
};

// The board's messages in their order. Text in any other shape is kept whole, as a message of
// its own with no author, so nothing fetched is left out.
std::vector<BoardMessage> SplitBoard(std::string_view board);
