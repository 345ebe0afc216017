/*
 * Keeps a local copy of the online list in step with the server's replies. Apply checks the header
 * of a payload first, then replaces the rows or merges the changed ones, and last takes over the
 * version and the message flag; List and PortOf read the result. A payload it returns false for
 * leaves the roster as it was.
 */
#include "client/core/OnlineRoster.h"

#include <algorithm>
#include <charconv>

#include "common/ReplyTexts.h"

namespace {

// The port follows the shown fields, so this count is also its index in a received row.
constexpr std::size_t ShownFields = 4;
constexpr std::size_t NameField = 1;

// The whole field must be a number up to 65535; "70000", "80a" and an empty field all give 0,
// which stands for no known port.
std::uint16_t Port(std::string_view digits) {
    unsigned port = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return error == std::errc() && stop == digits.data() + digits.size() && port <= 65535
               ? static_cast<std::uint16_t>(port)
               : 0;
}

}  // namespace

bool OnlineRoster::Apply(std::string_view payload) {
    // What comes before the first separator is skipped without being looked at.
    const std::size_t sep = payload.find(FieldSep);
    if (sep == std::string_view::npos) {
        return false;
    }
    std::string_view body = payload.substr(sep + 1);
    const bool newMsg = body.starts_with(ReplyTexts::NewMsg);
    if (!newMsg && !body.starts_with(ReplyTexts::OldMsg)) {
        return false;
    }
    // The same length is cut off for either mark, so NewMsg and OldMsg must be equally long.
    body.remove_prefix(ReplyTexts::NewMsg.size());
    const std::size_t versionEnd = body.find(FieldSep);
    if (versionEnd == std::string_view::npos || versionEnd == 0) {
        return false;
    }
    const std::string_view version = body.substr(0, versionEnd);
    body.remove_prefix(versionEnd + 1);
    const bool whole = body.starts_with(ReplyTexts::WholeList);
    if (!whole && !body.starts_with(ReplyTexts::ChangedRows)) {
        return false;
    }
    body.remove_prefix(1);
    // Rows as the changes carry them: address, name, sex, remark and port, each closed by
    // FieldSep, the row by RecSep; no address for one who left.
    const std::vector<std::vector<MessageText>> rows = PresenceReply::ParseRows(body);
    if (whole) {
        // Cleared only once the header has passed, so a malformed reply does not empty the list.
        rows_.clear();
    }
    for (const std::vector<MessageText>& fields : rows) {
        // A row too short to hold a name cannot be matched to anyone and is passed over.
        if (fields.size() <= NameField) {
            continue;
        }
        if (fields.front().empty()) {
            std::erase_if(
                rows_, [&](const Row& row) { return row.Fields[NameField] == fields[NameField]; });
            continue;
        }
        Row row;
        row.Fields.assign(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               fields.size(), ShownFields)));
        // Short rows are padded with empty fields, so the lookups by NameField stay within bounds.
        row.Fields.resize(ShownFields);
        row.Port = fields.size() > ShownFields ? Port(fields[ShownFields]) : 0;
        if (whole) {
            rows_.push_back(std::move(row));  // a whole list names each user once
        } else {
            Put(std::move(row));
        }
    }
    version_ = version;
    newMsg_ = newMsg;
    return true;
}

// One who changed keeps the place; one who came comes last, as in the server's list.
void OnlineRoster::Put(Row row) {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& kept) {
        return kept.Fields[NameField] == row.Fields[NameField];
    });
    // Replacing in place takes over the address and port as well, since the name alone identifies
    // a row.
    if (found != rows_.end()) {
        *found = std::move(row);
    } else {
        rows_.push_back(std::move(row));
    }
}

PresenceReply::OnlineList OnlineRoster::List() const {
    PresenceReply::OnlineList list;
    list.NewMsg = newMsg_;
    list.Rows.reserve(rows_.size());
    list.Ports.reserve(rows_.size());
    for (const Row& row : rows_) {
        list.Rows.push_back(row.Fields);
        list.Ports.push_back(row.Port);
    }
    return list;
}

std::uint16_t OnlineRoster::PortOf(std::string_view name, std::string_view address) const {
    const Row* found = nullptr;
    for (const Row& row : rows_) {
        if (row.Fields.front() != address) {
            continue;
        }
        if (row.Fields[NameField] == name) {
            return row.Port;
        }
        // Without a name, only the one user at an address is known by it.
        if (name.empty()) {
            // A second row at the address makes the nameless lookup ambiguous, and 0 is returned
            // rather than a guess. With a name given, found stays null, so a name that does not
            // match also ends in 0.
            if (found != nullptr) {
                return 0;
            }
            found = &row;
        }
    }
    return found != nullptr ? found->Port : 0;
}
