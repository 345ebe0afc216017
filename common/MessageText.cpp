/*
 * Cuts fields and command prefixes off a text as views into the caller's bytes, so the results are
 * valid only as long as those bytes are.
 */
#include "common/MessageText.h"

std::string_view SplitField(std::string_view& text) {
    const auto separator = text.find(FieldSep);
    if (separator == std::string_view::npos) {
        // An empty field in front of a separator looks the same to the caller, except that `text`
        // then gets shorter.
        return {};
    }
    const std::string_view field = text.substr(0, separator);
    text.remove_prefix(separator + 1);
    return field;
}

bool MatchCommand(std::string_view text, std::string_view prefix, std::string_view& payload) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    payload = text.substr(prefix.size());
    return true;
}
