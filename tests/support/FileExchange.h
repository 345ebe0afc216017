#pragma once

// A sender and a receiver of files joined frame by frame by a test, with no connection between
// them: what one says goes to the other at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/FileReceiving.h"
#include "client/core/FileSending.h"
#include "tests/support/FileFrameStream.h"

namespace FileExchange {

using namespace FileFrames;

// The two sides joined by the test: the offer, the accept, then data until `stopAfter` bytes
// of data frames have passed (a break) or either side ends.
struct Exchange {
    std::uint64_t DataBytesPassed = 0;
    bool Confirmed = false;
    std::optional<MessageText> SenderEnded;
    std::optional<MessageText> ReceiverEnded;
    std::vector<std::filesystem::path> Finished;
};

inline Exchange Transfer(FileSending& sender, const std::string& into,
                         std::uint64_t stopAfter = UINT64_MAX,
                         const std::function<void()>& midway = nullptr) {
    Exchange result;
    const auto offer = DecodeOffer(FramesOf(sender.OfferFrame()).at(0).Payload);
    FileReceiving receiver(*offer, into);
    FileReceiving::Step answer = receiver.Accept();
    while (receiver.Checking()) {
        answer = receiver.CheckSome();
    }
    auto toSender = [&](const std::string& bytes) {
        for (const Frame& frame : FramesOf(bytes)) {
            const FileSending::Step step = sender.Take(frame);
            result.Confirmed = result.Confirmed || step.Confirmed;
            if (step.Ended) {
                result.SenderEnded = step.Ended;
            }
        }
    };
    toSender(answer.Send);
    bool calledMidway = false;
    while (sender.Streaming() && !result.ReceiverEnded) {
        if (midway && !calledMidway && result.DataBytesPassed > 0) {
            calledMidway = true;
            midway();
        }
        const FileSending::Step sent = sender.Next(1024 * 1024);
        if (sent.Ended) {
            result.SenderEnded = sent.Ended;
        }
        for (const Frame& frame : FramesOf(sent.Send)) {
            if (frame.FrameKind == Kind::Data) {
                if (result.DataBytesPassed >= stopAfter) {
                    return result;
                }
                result.DataBytesPassed += DecodeData(frame.Payload)->Bytes.size();
            }
            FileReceiving::Step step = receiver.Take(frame);
            result.Finished.insert(result.Finished.end(), step.Finished.begin(),
                                   step.Finished.end());
            if (step.Ended) {
                result.ReceiverEnded = step.Ended;
            }
            toSender(step.Send);
            if (step.Ended) {
                break;
            }
        }
    }
    return result;
}

}  // namespace FileExchange
