// Replies on port 6666 as the network may cut them: the client joins them back into exactly the
// reply that was sent, and takes result texts at once.
#include "common/ReplyForm.h"

#include <gtest/gtest.h>

#include "common/ReplyTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

const JoinRule Rule = ReplyJoinRule();

std::string Board(std::size_t bytes) {
    std::string board = "Msg:";
    for (int entry = 0; board.size() < bytes; ++entry) {
        board += Gbk("时间:2026-12-16 10:00:00\r\n作者:张三\r\n内容:第") + std::to_string(entry) +
                 Gbk("条\r\n\r\n");
    }
    return board;
}

std::string OnlineList(int users) {
    std::string list = "Online:NewMsg";
    for (int user = 0; user < users; ++user) {
        list += "10.0.0." + std::to_string(user) + "\x11user" + std::to_string(user) + "\x11" +
                Gbk("男") + "\x11memo\x11\x12";
    }
    return list;
}

std::string ChangesReply(const std::string& body) {
    return "Changes:" + std::to_string(body.size()) + "\x11" + body;
}

const std::string SomeChanges =
    ChangesReply("OldMsg99.4\x11+10.0.0.7\x11" + Gbk("张三") + "\x11\x11\x11" + "5556\x11\x12");

INSTANTIATE_TEST_SUITE_P(
    Replies, EveryCutOfAMessage,
    testing::Values(CutCase{"sent", Rule, std::string(ReplyTexts::Sent), true},
                    CutCase{"cannot clear", Rule, std::string(ReplyTexts::UnreadCannotClear), true},
                    CutCase{"logged on", Rule, std::string(ReplyTexts::LoggedOn), true},
                    CutCase{"user list", Rule, "Users:" + Gbk("张三") + "\x11" + "bob\x11", false},
                    CutCase{"online list of 40 users", Rule, OnlineList(40), false},
                    CutCase{"empty board", Rule, "Msg:", false},
                    CutCase{"certificate", Rule,
                            "Cert:-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
                            true},
                    CutCase{"no certificate", Rule, "Cert:", false},
                    CutCase{"board of 6000 bytes", Rule, Board(6000), false},
                    CutCase{"requester address", Rule, "10.0.0.5", false},
                    CutCase{"changes", Rule, SomeChanges, true},
                    CutCase{"no changes", Rule, ChangesReply("NewMsg99.4\x11+"), true}),
    NameOfCase());

// The answer to a waiting poll and the answer to the request that came after it may arrive in
// one read: the changes end where their length says.
TEST(ReplyJoining, AnAnswerBehindAChangesAnswerIsAnAnswerOfItsOwn) {
    MessageJoiner joiner(Rule);
    EXPECT_EQ(joiner.Take(SomeChanges + "Msg:board"), std::vector<std::string>{SomeChanges});
    EXPECT_EQ(joiner.Flush(), "Msg:board");
    // A length that cannot be read is no length: the text ends with the quiet connection.
    EXPECT_TRUE(joiner.Take("Changes:x\x11OldMsg").empty());
    EXPECT_EQ(joiner.Flush(), "Changes:x\x11OldMsg");
}

TEST(ReplyJoining, ABoardOfEightMiBIsHeldWholeAndOneBeyondTheBoundIsTakenThere) {
    const std::string board = Board(8u << 20);
    EXPECT_EQ(JoinReads(Rule, InPieces(board, 1400)), std::vector<std::string>{board});

    MessageJoiner joiner(Rule);
    const std::string piece(1 << 20, 'x');
    std::size_t taken = 0;
    for (int read = 0; read < 17 && taken == 0; ++read) {
        for (const std::string& message : joiner.Take(read == 0 ? "Msg:" + piece : piece)) {
            taken = message.size();
        }
    }
    EXPECT_GE(taken, std::size_t{16} << 20);
}

}  // namespace
