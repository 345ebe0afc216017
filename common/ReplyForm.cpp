#include "common/ReplyForm.h"

#include <algorithm>
#include <array>

#include "common/ReplyTexts.h"

namespace {

constexpr std::array ResultTexts = {
    ReplyTexts::Registered,        ReplyTexts::NameTaken, ReplyTexts::Modified,
    ReplyTexts::NameNotFound,      ReplyTexts::Deleted,   ReplyTexts::LoggedOn,
    ReplyTexts::LogonFailed,       ReplyTexts::Sent,      ReplyTexts::Cleared,
    ReplyTexts::UnreadCannotClear,
};

constexpr std::size_t ReplyLimit = std::size_t{16} << 20;

}  // namespace

std::size_t ReplyForm(std::string_view reply) {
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
