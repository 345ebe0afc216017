#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the history finds text. Two full-text indexes stand beside the entries: one of every
// three characters in a row (SQLite's trigram tokenizer), which finds any text of three
// characters and more, and one of single characters, for the one- and two-character Chinese
// words the first cannot find: there every Chinese (and other ideographic or syllabic)
// character is a word of its own, and Latin words stay whole.
namespace HistoryText {

// Characters (code points) of UTF-8 text; a byte that starts no character counts as one.
std::size_t Characters(std::string_view text);
// The text as the character index takes it: a space on both sides of every CJK character.
std::string Spaced(std::string_view text);
// Whether a search for `query` goes to the trigram index (three characters and more).
bool ByTrigrams(std::string_view query);
// The query in the full-text query language of the index it goes to: one quoted phrase, so no
// character of the user's is taken for an operator. For the character index its last word is
// a prefix, so "ok" finds "okay" as the trigram index would.
std::string MatchQuery(std::string_view query);

}  // namespace HistoryText
