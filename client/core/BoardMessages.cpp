/*
 * Cuts the board's text into messages and finds each one's author. Starts collects the cut points,
 * SplitBoard takes the stretch between each neighbouring pair, and stretches with nothing but line
 * ends are dropped.
 */
#include "client/core/BoardMessages.h"

#include <algorithm>

#include "common/ReplyTexts.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

// Where each message starts: the board's start, and every line that opens with the stamp.
std::vector<std::size_t> Starts(std::string_view board) {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = board.find(ReplyTexts::TimeLabel); at != std::string_view::npos;
         at = board.find(ReplyTexts::TimeLabel, at + 1)) {
        // Position 0 is already in the list; a stamp in the middle of a line starts nothing.
        if (at > 0 && board.substr(0, at).ends_with(LineEnd)) {
            starts.push_back(at);
        }
    }
    // The end closes the last message; an empty board yields 0 and 0, one empty stretch.
    starts.push_back(board.size());
    return starts;
}

std::string_view Trimmed(std::string_view text) {
    while (text.ends_with(LineEnd)) {
        text.remove_suffix(LineEnd.size());
    }
    while (text.starts_with(LineEnd)) {
        text.remove_prefix(LineEnd.size());
    }
    return text;
}

MessageText AuthorOf(std::string_view message) {
    for (std::size_t line = 0; line < message.size();) {
        // On a last line without a line end, find returns npos and min brings it back to the size.
        const std::size_t end = std::min(message.find(LineEnd, line), message.size());
        const std::string_view text = message.substr(line, end - line);
        if (text.starts_with(ReplyTexts::AuthorLabel)) {
            return MessageText(text.substr(ReplyTexts::AuthorLabel.size()));
        }
        line = end + LineEnd.size();
    }
    // The message is still listed when no line names an author.
    return {};
}

}  // namespace

std::vector<BoardMessage> SplitBoard(std::string_view board) {
    std::vector<BoardMessage> messages;
    const std::vector<std::size_t> starts = Starts(board);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string_view message =
            Trimmed(board.substr(starts[i], starts[i + 1] - starts[i]));
        if (!message.empty()) {
            messages.push_back({AuthorOf(message), MessageText(message)});
        }
    }
    return messages;
}
