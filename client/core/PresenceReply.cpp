#include "client/core/PresenceReply.h"

#include <algorithm>

#include "common/ReplyTexts.h"

namespace PresenceReply {

std::vector<MessageText> ParseUserNames(std::string_view payload) {
    std::vector<MessageText> names;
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
    std::vector<MessageText> row;
    for (std::size_t end = payload.find(FieldSep); end != std::string_view::npos;
         end = payload.find(FieldSep)) {
        row.emplace_back(payload.substr(0, end));
        payload.remove_prefix(end + 1);
        if (payload.starts_with(RecSep)) {
            payload.remove_prefix(1);
            list.Rows.push_back(std::move(row));
            row.clear();
        }
    }
    if (!row.empty()) {
        list.Rows.push_back(std::move(row));
    }
    return list;
}

}  // namespace PresenceReply
