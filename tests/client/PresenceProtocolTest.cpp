#include "client/core/PresenceProtocol.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

using Show = PresenceUpdate::Show;

struct ReplyCase {
    const char* name;
    std::string reply;
    Show shown;
    std::string text;
    bool asksForTheBoard;
};

void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class PresenceReplies : public testing::TestWithParam<ReplyCase> {
  protected:
    PresenceReplies() { state.MyName = Gbk("王小明"); }

    ClientState state;
    PresenceProtocol presence{state};
};

TEST_P(PresenceReplies, AreKnownByTheirFirstBytes) {
    const PresenceUpdate update = presence.Read(GetParam().reply);
    EXPECT_EQ(update.What, GetParam().shown);
    EXPECT_EQ(update.Text, GetParam().text);
    if (GetParam().asksForTheBoard) {
        EXPECT_EQ(update.Request, "GetMsg:" + Gbk("王小明"));
    } else {
        EXPECT_FALSE(update.Request.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresenceReplies,
    testing::Values(ReplyCase{"user list", "Users:a\x11", Show::UserNames, "", true},
                    ReplyCase{"online list", "Online:OldMsg", Show::Online, "", false},
                    ReplyCase{"board", "Msg:" + Gbk("时间:") + "\r\n", Show::Board,
                              Gbk("时间:") + "\r\n", false},
                    ReplyCase{"empty board", "Msg:", Show::Board, "", false},
                    ReplyCase{"certificate", "Cert:PEM", Show::Certificate, "PEM", false},
                    ReplyCase{"no certificate", "Cert:", Show::Certificate, "", false},
                    ReplyCase{"result text", Gbk("发送成功"), Show::Status, Gbk("发送成功"), false},
                    ReplyCase{"lower case prefix", "users:a\x11", Show::Status, "users:a\x11",
                              false},
                    ReplyCase{"two replies in one read", "Msg:x" + std::string("Online:OldMsg"),
                              Show::Board, "xOnline:OldMsg", false},
                    ReplyCase{"nothing", "", Show::Status, "", false}),
    NameOfCase());

TEST(PresenceProtocol, ReadsTheListsItCarries) {
    ClientState state;
    const PresenceProtocol presence(state);
    EXPECT_EQ(presence.Read("Users:amy\x11" + Gbk("张三") + "\x11").UserNames,
              (std::vector<MessageText>{"amy", Gbk("张三")}));
    const PresenceUpdate online = presence.Read(
        "Online:NewMsg10.0.0.5\x11"
        "amy\x11\x11\x11\x12");
    EXPECT_TRUE(online.Online.NewMsg);
    EXPECT_EQ(online.Online.Rows,
              (std::vector<std::vector<MessageText>>{{"10.0.0.5", "amy", "", ""}}));
}

TEST(PresenceProtocol, BuildsTheRequestsForTheLoggedOnUser) {
    ClientState state;
    const PresenceProtocol presence(state);
    state.MyName = Gbk("李四");  // read at each request, not when the protocol was made
    EXPECT_EQ(presence.ConnectRequest(), "GetUsers:");
    EXPECT_EQ(presence.PollRequest(), "GetOnline:");
    EXPECT_EQ(presence.FetchBoardRequest(), "GetMsg:" + Gbk("李四"));
    EXPECT_EQ(presence.ClearBoardRequest(), "ClearMsg:" + Gbk("李四"));
    EXPECT_EQ(presence.LogoutRequest(), "Logout:" + Gbk("李四"));
    EXPECT_EQ(presence.LeaveMessageRequest("bob", "hi"),
              "PutMsg:bob\x11" + Gbk("作者:") + Gbk("李四") + "\r\n" + Gbk("内容:") + "hi\r\n\r\n");
}

}  // namespace
