/*
 * Turns text and queries into the form the two full-text indexes take. The rest stands on Decode,
 * which walks UTF-8 one character at a time and never fails on broken input. MatchQuery lets
 * ByTrigrams pick the index and passes short queries through Spaced, so entries for the character
 * index must go through Spaced too, or the phrases would not match.
 */
#include "client/core/HistoryText.h"

#include <cstdint>
#include <utility>

namespace {

// The character at `at` and its length in bytes; a broken sequence is one byte of its own.
std::pair<std::uint32_t, std::size_t> Decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    // A stray continuation byte or a sequence cut off by the end counts as one byte, so callers
    // always advance and never read past the text.
    if (lead < 0x80 || lead < 0xc0 || at + length > text.size()) {
        return {lead, 1};
    }
    // The mask keeps the lead byte's payload bits: for E4 BD A0 the length is 3, 0xE4 & 0x0F gives
    // 4, and the two following bytes make it 0x4F60.
    std::uint32_t code = lead & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) {
            return {lead, 1};
        }
        code = (code << 6) | (next & 0x3fu);
    }
    return {code, length};
}

// Scripts written without spaces between words: CJK ideographs and radicals, kana, Hangul.
bool WrittenWithoutSpaces(std::uint32_t code) {
    return (code >= 0x2e80 && code <= 0x9fff) || (code >= 0xac00 && code <= 0xd7af) ||
           (code >= 0xf900 && code <= 0xfaff) || (code >= 0x20000 && code <= 0x3ffff);
}

}  // namespace

namespace HistoryText {

std::size_t Characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += Decode(text, at).second) {
        ++count;
    }
    return count;
}

std::string Spaced(std::string_view text) {
    std::string spaced;
    spaced.reserve(text.size() * 2);
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = Decode(text, at);
        const bool apart = WrittenWithoutSpaces(code);
        if (apart) {
            spaced += ' ';
        }
        spaced.append(text.substr(at, length));
        if (apart) {
            spaced += ' ';
        }
        at += length;
    }
    return spaced;
}

bool ByTrigrams(std::string_view query) {
    return Characters(query) >= 3;
}

std::string MatchQuery(std::string_view query) {
    // Characters count here, not bytes: two Chinese characters are six bytes, yet go to the
    // character index.
    const bool byTrigrams = ByTrigrams(query);
    const std::string text = byTrigrams ? std::string(query) : Spaced(query);
    std::string phrase = "\"";
    for (const char c : text) {
        phrase += c;
        // A quote inside the phrase is doubled, or it would end the phrase early: a"b becomes
        // "a""b".
        if (c == '"') {
            phrase += '"';
        }
    }
    phrase += '"';
    if (!byTrigrams) {
        phrase += '*';
    }
    return phrase;
}

}  // namespace HistoryText
