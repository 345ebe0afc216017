/*
 * Judges an offer file by file, in order, and stops at the first fault, so the text gives one
 * reason even when several files break a rule.
 */
#include "client/core/TransferLimits.h"

#include <algorithm>
#include <variant>

#include "client/core/FileNames.h"
#include "client/core/FileTexts.h"

namespace {

bool Ascii(const std::string& text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
    // cast.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<MessageText> TransferLimits::Refusal(const FileFrames::FileOffer& offer) const {
    if (!Enabled) {
        return MessageText(FileTexts::TransferOff);
    }
    for (const FileFrames::OfferedFile& file : offer.Files) {
        const auto parts = FileNames::Parts(file.Path);
        if (const auto* fault = std::get_if<FileNames::Fault>(&parts)) {
            return FileNames::Said(*fault);
        }
        // The limit is inclusive: with 1000 set, 1000 bytes pass and 1001 are refused.
        if (MaxFileBytes != 0 && file.Size > MaxFileBytes) {
            return MessageText(FileTexts::TooLarge);
        }
        const std::string extension = FileNames::Extension(file.Path);
        if (!extension.empty() && std::find(RefusedExtensions.begin(), RefusedExtensions.end(),
                                            extension) != RefusedExtensions.end()) {
            // The extension is told when it is plain letters, which GBK holds as they are.
            return MessageText(FileTexts::ExtensionRefused) +
                   (Ascii(extension) ? "." + extension : std::string());
        }
    }
    // An offer without files also ends here, unless transfers are off.
    return std::nullopt;
}
