/*
 * Cuts reply payloads into names and rows, consuming the view from the front one FieldSep at a
 * time; ParseOnline takes off the flag and leaves the entries to ParseRows.
 */
#include "client/core/PresenceReply.h"

#include <algorithm>

#include "common/ReplyTexts.h"

namespace PresenceReply {

std::vector<MessageText> ParseUserNames(std::string_view payload) {
    std::vector<MessageText> names;
    // With "|" for FieldSep, "Ann|Bob||Cy|" gives Ann and Bob: the empty name makes end 0 and
    // stops the loop.
    for (std::size_t end = payload.find(FieldSep); end != std::string_view::npos && end > 0;
         end = payload.find(FieldSep)) {
        names.emplace_back(payload.substr(0, end));
        payload.remove_prefix(end + 1);
    }
    return names;
}

OnlineList ParseOnline(std::string_view payload) {
    OnlineList list;
    list.NewMsg = payload.starts_with(ReplyTexts::NewMsg);
    // The flag's bytes are skipped whatever they are.
    payload.remove_prefix(std::min(payload.size(), ReplyTexts::NewMsg.size()));
    list.Rows = ParseRows(payload);
    return list;
}

std::vector<std::vector<MessageText>> ParseRows(std::string_view rows) {
    std::vector<std::vector<MessageText>> parsed;
    std::vector<MessageText> row;
    for (std::size_t end = rows.find(FieldSep); end != std::string_view::npos;
         end = rows.find(FieldSep)) {
        row.emplace_back(rows.substr(0, end));
        rows.remove_prefix(end + 1);
        // RecSep closes a row only directly behind a FieldSep; anywhere else it stays among the
        // bytes of a field.
        if (rows.starts_with(RecSep)) {
            rows.remove_prefix(1);
            parsed.push_back(std::move(row));
            // A moved-from vector's content is unspecified, so it is cleared before the next
            // entry.
            row.clear();
        }
    }
    if (!row.empty()) {
        parsed.push_back(std::move(row));
    }
    return parsed;
}

}  // namespace PresenceReply
