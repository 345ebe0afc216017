// Requests on port 6666 as the network may cut them: the server joins them back into exactly
// the request that was sent, and takes the ones whole by their form at once.
#include "common/RequestForm.h"

#include <gtest/gtest.h>

#include "common/RequestTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

const JoinRule Rule = RequestJoinRule(150);

// Whole lines are added until `bytes` is reached, so the text runs over by less than one line and
// no character or line end in it is cut short. A size of 0 gives an empty text.
std::string LongBody(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += Gbk("一行留言，有中文也有 ASCII 0123456789") + "\r\n";
    }
    return text;
}

// The flag that closes each case says whether the form alone shows the end. A registration is
// whole once its last field has its separator, but a log on ends in a password that the next read
// could lengthen, so only quiet ends it.
INSTANTIATE_TEST_SUITE_P(
    Requests, EveryCutOfAMessage,
    testing::Values(
        CutCase{"poll", Rule, RequestTexts::GetOnlineRequest(), true},
        CutCase{"user list", Rule, RequestTexts::GetUsersRequest(), true},
        CutCase{"time", Rule, "GetTime:", true},
        CutCase{"changes", Rule, RequestTexts::GetChangesRequest("77.12", 5555), true},
        CutCase{"first changes", Rule, RequestTexts::GetChangesRequest("", 40001), true},
        CutCase{"registration", Rule,
                RequestTexts::RegisterRequest({"pw", Gbk("张三"), Gbk("男"), "memo", ""}), true},
        CutCase{"registration change", Rule,
                RequestTexts::RegModifyRequest({"new", "bob", "", "", ""}, "old password"), false},
        CutCase{"log on", Rule, RequestTexts::LoginRequest(Gbk("张三"), "secret"), false},
        CutCase{"certificate asked", Rule,
                RequestTexts::CertifyRequest(
                    Gbk("张三"), "secret",
                    "-----BEGIN PUBLIC KEY-----\nMFkwEw\n-----END PUBLIC KEY-----\n"),
                true},
        CutCase{"log off", Rule, RequestTexts::LogoutRequest(Gbk("张三")), false},
        CutCase{"board", Rule, RequestTexts::GetMsgRequest(Gbk("张三")), false},
        CutCase{"clear", Rule, RequestTexts::ClearMsgRequest("bob"), false},
        CutCase{"short message", Rule, RequestTexts::PutMsgRequest("bob", Gbk("张三"), Gbk("你好")),
                false},
        CutCase{"message with blank lines", Rule,
                RequestTexts::PutMsgRequest("bob", "amy", "one\r\n\r\ntwo\r\n\r\n\r\nthree"),
                false},
        CutCase{"message of 5000 bytes", Rule,
                RequestTexts::PutMsgRequest("bob", "amy", LongBody(5000)), false}),
    NameOfCase());

// No client sends these, and what follows their decisive bytes changes nothing at the server:
// bytes that come later are a request of their own.
TEST(RequestJoining, BytesAfterAWholeRequestInALaterReadAreARequestOfTheirOwn) {
    EXPECT_EQ(JoinReads(Rule, {"GetOnline:", "xyz"}),
              (std::vector<std::string>{"GetOnline:", "xyz"}));
    // The same bytes in one read stay together: nothing in the form of this poll marks where it
    // stops inside a read.
    EXPECT_EQ(JoinReads(Rule, {"GetOnline:xyz"}), std::vector<std::string>{"GetOnline:xyz"});
}

TEST(RequestJoining, ATextThatCanBeginNoRequestIsTakenAtOnceAndOneThatMayIsHeld) {
    // No request starts with these. The comparison begins at the first byte and heeds case, so a
    // small g or a leading blank is enough to rule a text out.
    for (const std::string text : {"hello", "getonline:", " GetOnline:", "x"}) {
        EXPECT_TRUE(TakenAtOnce(Rule, text)) << text;
    }
    // Each is the start of at least one known request, "Reg" of both Register and RegModify, so
    // the next read may still complete it.
    for (const std::string text : {"G", "GetOn", "Reg", "PutMsg"}) {
        EXPECT_FALSE(TakenAtOnce(Rule, text)) << text;
    }
}

TEST(RequestJoining, TwoRequestsInOneReadStayOneRequestAsTheServerAlwaysTookThem) {
    const std::string both = RequestTexts::GetOnlineRequest() + RequestTexts::GetMsgRequest("bob");
    EXPECT_EQ(JoinReads(Rule, {both}), std::vector<std::string>{both});
    EXPECT_TRUE(TakenAtOnce(Rule, both));
}

// A poll for changes waits at the server, and the client's next request goes out without
// waiting for its answer: the two must stay two however they arrive.
TEST(RequestJoining, ARequestRightBehindAPollForChangesIsARequestOfItsOwn) {
    const std::string poll = RequestTexts::GetChangesRequest("77.12", 5555);
    const std::string board = RequestTexts::GetMsgRequest("bob");
    MessageJoiner joiner(Rule);
    // Take gives only the poll, though both came in one read. The board request is held, as its
    // name could still grow, until Flush stands in for the quiet connection.
    EXPECT_EQ(joiner.Take(poll + board), std::vector<std::string>{poll});
    EXPECT_EQ(joiner.Flush(), board);
}

TEST(RequestJoining, AWholePollAfterAQuietPieceIsARequestOfItsOwn) {
    MessageJoiner joiner(Rule);
    EXPECT_TRUE(joiner.Take("GetMsg:bo").empty());
    // Flush has to empty the joiner: with the old piece still held, the poll would come out as
    // "GetMsg:boGetOnline:".
    EXPECT_EQ(joiner.Flush(), "GetMsg:bo");
    EXPECT_EQ(joiner.Take("GetOnline:"), std::vector<std::string>{"GetOnline:"});
    EXPECT_FALSE(joiner.Holding());
}

TEST(RequestJoining, APeerSendingWithoutEndIsTakenAtTheOneMiBBound) {
    MessageJoiner joiner(Rule);
    const std::string piece(64 * 1024, 'x');
    std::vector<std::string> taken;
    for (int read = 0; read < 20; ++read) {
        // Each read brings 11 + 65536 = 65547 bytes. Fifteen make 983205, short of 1 MiB
        // (1048576), and the sixteenth makes 1048752, so the text is taken there; the last four
        // reads begin a new one that stays held.
        for (const std::string& message : joiner.Take("PutMsg:bob\x11" + piece)) {
            taken.push_back(message);
        }
    }
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GE(taken[0].size(), RequestTexts::MaxRequestBytes);
    EXPECT_LT(taken[0].size(), RequestTexts::MaxRequestBytes + piece.size() + 11);
    EXPECT_TRUE(joiner.Holding());
}

TEST(RequestJoining, AQuietConnectionWithNothingWaitingGivesNoRequest) {
    MessageJoiner joiner(Rule);
    EXPECT_FALSE(joiner.Flush().has_value());
    joiner.Take("Login:bob");
    // Clear drops the held piece instead of handing it out, so the Flush after it must find
    // nothing.
    joiner.Clear();
    EXPECT_FALSE(joiner.Flush().has_value());
}

}  // namespace
