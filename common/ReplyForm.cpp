#include "common/ReplyForm.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/ReplyTexts.h"

namespace {

constexpr std::array ResultTexts = {
    ReplyTexts::Registered,        ReplyTexts::NameTaken, ReplyTexts::Modified,
    ReplyTexts::NameNotFound,      ReplyTexts::Deleted,   ReplyTexts::LoggedOn,
    ReplyTexts::LogonFailed,       ReplyTexts::Sent,      ReplyTexts::Cleared,
    ReplyTexts::UnreadCannotClear,
};

constexpr std::size_t ReplyLimit = std::size_t{16} << 20;

// A changes answer says its length: whole once that many bytes follow its first FieldSep, and
// only those (an answer may follow it in the same read). One whose length cannot be read ends
// with a quiet connection, like any other text.
std::size_t ChangesLength(std::string_view payload, std::size_t replySize) {
    const std::size_t sep = payload.find(FieldSep);
    if (sep == std::string_view::npos) {
        return 0;
    }
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(payload.data(), payload.data() + sep, length);
    if (error != std::errc() || stop != payload.data() + sep || sep == 0) {
        return 0;
    }
    const std::size_t whole = replySize - payload.size() + sep + 1 + length;
    return length <= payload.size() - sep - 1 ? whole : 0;
}

}  // namespace

std::size_t ReplyForm(std::string_view reply) {
    std::string_view changes;
    if (MatchCommand(reply, ReplyTexts::Changes, changes)) {
        return ChangesLength(changes, reply.size());
    }
    const bool result =
        std::find(ResultTexts.begin(), ResultTexts.end(), reply) != ResultTexts.end();
    const bool certificate =
        reply.starts_with(ReplyTexts::Certificate) && reply.ends_with(ReplyTexts::CertificateEnd);
    return result || certificate ? reply.size() : 0;
}

JoinRule ReplyJoinRule() {
    JoinRule rule;
    rule.Form = ReplyForm;
    rule.Limit = ReplyLimit;
    return rule;
}
