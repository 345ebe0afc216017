// Replies on port 6666 as the network may cut them: the client joins them back into exactly the
// reply that was sent, and takes result texts at once.
#include "common/ReplyForm.h"

#include <gtest/gtest.h>

#include "common/ReplyTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

struct ReplyCase {
    std::string name;
    std::string reply;
    bool atOnce;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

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

class EveryCutOfAReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(EveryCutOfAReply, IsJoinedIntoTheReplyAsSent) {
    ExpectEveryCutJoinedAsSent(Rule, GetParam().reply);
}

TEST_P(EveryCutOfAReply, ArrivingWholeIsTakenAtOnceExactlyWhenItsFormIsWhole) {
    EXPECT_EQ(TakenAtOnce(Rule, GetParam().reply), GetParam().atOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryCutOfAReply,
    testing::Values(ReplyCase{"sent", std::string(ReplyTexts::Sent), true},
                    ReplyCase{"cannot clear", std::string(ReplyTexts::UnreadCannotClear), true},
                    ReplyCase{"logged on", std::string(ReplyTexts::LoggedOn), true},
                    ReplyCase{"user list", "Users:" + Gbk("张三") + "\x11" + "bob\x11", false},
                    ReplyCase{"online list of 40 users", OnlineList(40), false},
                    ReplyCase{"empty board", "Msg:", false},
                    ReplyCase{"board of 6000 bytes", Board(6000), false},
                    ReplyCase{"requester address", "10.0.0.5", false}),
    NameOfCase());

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
