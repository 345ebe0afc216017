/*
 * Judges a sender's path text before it is used, and finds free names for files to be stored.
 * Parts checks the path as a whole first, then walks it from '/' to '/', and returns either the
 * pieces or the first fault met; Said turns that fault into the user's text. Unused asks the
 * caller's predicate about one candidate after another and creates nothing itself. No state is
 * kept between calls.
 */
#include "client/core/FileNames.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "client/core/FileTexts.h"

bool FileNames::ValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
        // past 0x10FFFF, so they fall through to the refusal. The mask keeps the lead's payload
        // bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (at + length > text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = value << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and what lies past Unicode are no text.
        const char32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach; ED A0 80 decodes to
        // the surrogate 0xD800. Both have well-formed bytes and are caught only by value.
        if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return false;
        }
        at += length;
    }
    return true;
}

std::variant<std::vector<Utf8Text>, FileNames::Fault> FileNames::Parts(std::string_view offered) {
    if (offered.empty()) {
        return Fault::Empty;
    }
    if (offered.size() > MaxPathBytes) {
        return Fault::TooLong;
    }
    if (!ValidUtf8(offered)) {
        return Fault::NotUtf8;
    }
    // Without this test a leading '/' would still be refused below, but as an empty first part,
    // and the user would be told the wrong reason.
    if (offered.front() == '/') {
        return Fault::Absolute;
    }
    for (const char c : offered) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return Fault::Control;
        }
        if (c == '\\') {
            return Fault::Backslash;
        }
    }
    std::vector<Utf8Text> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = offered.find('/', start);
        // For the last part end is npos; the count is then larger than what remains, and substr
        // stops at the end of the text.
        const std::string_view part = offered.substr(start, end - start);
        // "a/" reaches this too: after the slash start equals the size, and substr gives an empty
        // part there instead of throwing.
        if (part.empty()) {
            return Fault::Empty;
        }
        if (part == "." || part == "..") {
            return Fault::Dots;
        }
        if (part.size() > MaxPartBytes) {
            return Fault::TooLong;
        }
        parts.emplace_back(part);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // The last part is the file itself, hence the one extra: 65 parts are 64 folders and a name,
    // 66 are too many.
    if (parts.size() > MaxDepth + 1) {
        return Fault::TooDeep;
    }
    return parts;
}

MessageText FileNames::Said(Fault fault) {
    switch (fault) {
        case Fault::Empty:
            return MessageText(FileTexts::NameEmpty);
        case Fault::Dots:
            return MessageText(FileTexts::NameDots);
        case Fault::Absolute:
            return MessageText(FileTexts::NameAbsolute);
        case Fault::Backslash:
            return MessageText(FileTexts::NameBackslash);
        case Fault::Control:
            return MessageText(FileTexts::NameControl);
        case Fault::TooLong:
            return MessageText(FileTexts::NameTooLong);
        case Fault::NotUtf8:
            return MessageText(FileTexts::NameNotUtf8);
        case Fault::TooDeep:
            return MessageText(FileTexts::NameTooDeep);
    }
    return {};
}

std::filesystem::path FileNames::Unused(const std::filesystem::path& wanted,
                                        bool (*taken)(const std::filesystem::path&)) {
    // The answer holds only for the moment of asking, so whoever moves a file there must still use
    // a move that refuses to replace.
    if (!taken(wanted)) {
        return wanted;
    }
    const std::string name = wanted.filename().string();
    // "report.tar" becomes "report (2).tar"; a name with no extension, or only a leading dot,
    // takes the number at its end.
    const std::size_t dot = name.rfind('.');
    // Only the last dot counts: "a.tar.gz" becomes "a.tar (2).gz".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    // The count has no upper end, so `taken` must say no to some candidate for this to return.
    for (unsigned number = 2;; ++number) {
        const std::filesystem::path candidate =
            wanted.parent_path() / (stem + " (" + std::to_string(number) + ")" + extension);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

std::string FileNames::Extension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const std::size_t dot = name.rfind('.');
    // A name ending in a dot passes this test and still gives an empty extension, as nothing
    // follows the dot.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}
