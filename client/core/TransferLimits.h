#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/FileFrames.h"
#include "common/MessageText.h"

// What an administrator allows to be received (the system's own settings file only, as for
// refusing unproven callers: a user cannot loosen it), and the receiver's judgement of an offer
// by it and by its names, made before a byte of it is written.
struct TransferLimits {
    bool Enabled = true;
    // The largest file taken; 0 for no limit.
    std::uint64_t MaxFileBytes = 0;
    // Extensions refused, lower case without the dot ("exe", "bat").
    std::vector<std::string> RefusedExtensions;

    // Why `offer` is refused as a whole, in the text both users are shown; none when it may
    // be asked of the user.
    std::optional<MessageText> Refusal(const FileFrames::FileOffer& offer) const;
};
