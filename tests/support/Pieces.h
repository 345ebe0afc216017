#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/MessageJoiner.h"

// A message as the network may deliver it: the reads, and a name for the cut.
struct Delivery {
    std::string Cut;
    std::vector<std::string> Reads;
};

// The message in reads of `size` bytes, the last one shorter.
inline std::vector<std::string> InPieces(std::string_view message, std::size_t size) {
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < message.size(); at += size) {
        reads.emplace_back(message.substr(at, size));
    }
    return reads;
}

// Every way the tests cut a message: whole, in two at every position, byte by byte, and in
// pieces of 3 and of 1,400 bytes (what a relay forwarding segments makes of a long one).
inline std::vector<Delivery> EveryCut(std::string_view message) {
    std::vector<Delivery> cuts{{"whole", {std::string(message)}}};
    for (std::size_t at = 1; at < message.size(); ++at) {
        cuts.push_back({"in two at " + std::to_string(at),
                        {std::string(message.substr(0, at)), std::string(message.substr(at))}});
    }
    for (const std::size_t size : {std::size_t{1}, std::size_t{3}, std::size_t{1400}}) {
        cuts.push_back({"in pieces of " + std::to_string(size), InPieces(message, size)});
    }
    return cuts;
}

// The messages a connection under `rule` hands over for these reads, the quiet time running
// out after the last one.
inline std::vector<std::string> JoinReads(const JoinRule& rule,
                                          const std::vector<std::string>& reads) {
    MessageJoiner joiner(rule);
    std::vector<std::string> messages;
    for (const std::string& read : reads) {
        for (std::string& message : joiner.Take(read)) {
            messages.push_back(std::move(message));
        }
    }
    if (auto message = joiner.Flush()) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

// Every cut of `message` comes out of a joiner under `rule` as the message itself, once.
inline void ExpectEveryCutJoinedAsSent(const JoinRule& rule, const std::string& message) {
    for (const Delivery& delivery : EveryCut(message)) {
        EXPECT_EQ(JoinReads(rule, delivery.Reads), std::vector<std::string>{message})
            << delivery.Cut;
    }
}

// Whether one read of the whole message is handed over at once, without waiting for quiet.
inline bool TakenAtOnce(const JoinRule& rule, std::string_view message) {
    MessageJoiner joiner(rule);
    return joiner.Take(message) == std::vector<std::string>{std::string(message)};
}

// One message of a protocol's table of cuts: the protocol's joining rule, the bytes as sent, and
// whether one read of them whole is taken at once. Each protocol's table instantiates the one
// suite EveryCutOfAMessage (tests/common/EveryCutTest.cpp).
struct CutCase {
    std::string name;
    JoinRule Rule;
    std::string Message;
    bool AtOnce;
};

inline void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class EveryCutOfAMessage : public testing::TestWithParam<CutCase> {};
