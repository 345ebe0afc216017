// Requests on port 6666 as the network may cut them: the server joins them back into exactly
// the request that was sent, and takes the ones whole by their form at once.
#include "common/RequestForm.h"

#include <gtest/gtest.h>

#include "common/RequestTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

struct RequestCase {
    std::string name;
    std::string request;
    bool atOnce;  // whole by its form, so it needs no quiet time
};

void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

const JoinRule Rule = RequestJoinRule(150);

std::string LongBody(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += Gbk("一行留言，有中文也有 ASCII 0123456789") + "\r\n";
    }
    return text;
}

class EveryCutOfARequest : public testing::TestWithParam<RequestCase> {};

TEST_P(EveryCutOfARequest, IsJoinedIntoTheRequestAsSent) {
    ExpectEveryCutJoinedAsSent(Rule, GetParam().request);
}

TEST_P(EveryCutOfARequest, ArrivingWholeIsTakenAtOnceExactlyWhenItsFormIsWhole) {
    EXPECT_EQ(TakenAtOnce(Rule, GetParam().request), GetParam().atOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryCutOfARequest,
    testing::Values(
        RequestCase{"poll", RequestTexts::GetOnlineRequest(), true},
        RequestCase{"user list", RequestTexts::GetUsersRequest(), true},
        RequestCase{"time", "GetTime:", true},
        RequestCase{"registration",
                    RequestTexts::RegisterRequest({"pw", Gbk("张三"), Gbk("男"), "memo", ""}),
                    true},
        RequestCase{"registration change",
                    RequestTexts::RegModifyRequest({"new", "bob", "", "", ""}, "old password"),
                    false},
        RequestCase{"log on", RequestTexts::LoginRequest(Gbk("张三"), "secret"), false},
        RequestCase{"log off", RequestTexts::LogoutRequest(Gbk("张三")), false},
        RequestCase{"board", RequestTexts::GetMsgRequest(Gbk("张三")), false},
        RequestCase{"clear", RequestTexts::ClearMsgRequest("bob"), false},
        RequestCase{"short message", RequestTexts::PutMsgRequest("bob", Gbk("张三"), Gbk("你好")),
                    false},
        RequestCase{"message with blank lines",
                    RequestTexts::PutMsgRequest("bob", "amy", "one\r\n\r\ntwo\r\n\r\n\r\nthree"),
                    false},
        RequestCase{"message of 5000 bytes",
                    RequestTexts::PutMsgRequest("bob", "amy", LongBody(5000)), false}),
    NameOfCase());

// No client sends these, and what follows their decisive bytes changes nothing at the server:
// bytes that come later are a request of their own.
TEST(RequestJoining, BytesAfterAWholeRequestInALaterReadAreARequestOfTheirOwn) {
    EXPECT_EQ(JoinReads(Rule, {"GetOnline:", "xyz"}),
              (std::vector<std::string>{"GetOnline:", "xyz"}));
    EXPECT_EQ(JoinReads(Rule, {"GetOnline:xyz"}), std::vector<std::string>{"GetOnline:xyz"});
}

TEST(RequestJoining, ATextThatCanBeginNoRequestIsTakenAtOnceAndOneThatMayIsHeld) {
    for (const std::string text : {"hello", "getonline:", " GetOnline:", "x"}) {
        EXPECT_TRUE(TakenAtOnce(Rule, text)) << text;
    }
    for (const std::string text : {"G", "GetOn", "Reg", "PutMsg"}) {
        EXPECT_FALSE(TakenAtOnce(Rule, text)) << text;
    }
}

TEST(RequestJoining, TwoRequestsInOneReadStayOneRequestAsTheServerAlwaysTookThem) {
    const std::string both = RequestTexts::GetOnlineRequest() + RequestTexts::GetMsgRequest("bob");
    EXPECT_EQ(JoinReads(Rule, {both}), std::vector<std::string>{both});
    EXPECT_TRUE(TakenAtOnce(Rule, both));
}

TEST(RequestJoining, AWholePollAfterAQuietPieceIsARequestOfItsOwn) {
    MessageJoiner joiner(Rule);
    EXPECT_TRUE(joiner.Take("GetMsg:bo").empty());
    EXPECT_EQ(joiner.Flush(), "GetMsg:bo");
    EXPECT_EQ(joiner.Take("GetOnline:"), std::vector<std::string>{"GetOnline:"});
    EXPECT_FALSE(joiner.Holding());
}

TEST(RequestJoining, APeerSendingWithoutEndIsTakenAtTheOneMiBBound) {
    MessageJoiner joiner(Rule);
    const std::string piece(64 * 1024, 'x');
    std::vector<std::string> taken;
    for (int read = 0; read < 20; ++read) {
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
    joiner.Clear();
    EXPECT_FALSE(joiner.Flush().has_value());
}

}  // namespace
