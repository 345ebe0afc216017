/*
 * Feeds raw reply strings to PresenceProtocol and checks the PresenceUpdate that comes back,
 * together with the request strings the client sends next. A table covers how a reply's kind is
 * chosen from its prefix, and the tests after it cover lists, requests and polling. The protocol
 * keeps its rows, ports, list version and polling mode between calls, so in the later tests the
 * order of the Read calls matters. It also works on a ClientState held by the test, which is how
 * the user's name and hub port reach the requests.
 */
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
    // Expected update.Text; it stays empty for list replies, whose content goes into other members
    // of the update.
    std::string text;
    bool asksForTheBoard;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class PresenceReplies : public testing::TestWithParam<ReplyCase> {
  protected:
    PresenceReplies() { state.MyName = Gbk("王小明"); }

    // Must stay declared before presence, which is constructed from it; members are initialised in
    // declaration order.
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

// Prefixes match case-sensitively, and text without a known prefix, even empty text, becomes a
// status with nothing cut off. One read is one reply: in "Msg:xOnline:OldMsg" the first prefix
// decides, and the rest, "xOnline:OldMsg", is all board text.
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
    PresenceProtocol presence(state);
    EXPECT_EQ(presence.Read("Users:amy\x11" + Gbk("张三") + "\x11").UserNames,
              (std::vector<MessageText>{"amy", Gbk("张三")}));
    // The literals are split after \x11 because a hex escape swallows every hex digit after it:
    // "\x11amy" would be read as \x11a followed by "my".
    const PresenceUpdate online = presence.Read(
        "Online:NewMsg10.0.0.5\x11"
        "amy\x11\x11\x11\x12");
    EXPECT_TRUE(online.Online.NewMsg);
    // No separator stands between the six-byte flag and the first address, and the two empty
    // fields keep their columns.
    EXPECT_EQ(online.Online.Rows,
              (std::vector<std::vector<MessageText>>{{"10.0.0.5", "amy", "", ""}}));
}

TEST(PresenceProtocol, BuildsTheRequestsForTheLoggedOnUser) {
    ClientState state;
    const PresenceProtocol presence(state);
    state.MyName = Gbk("李四");  // read at each request, not when the protocol was made
    EXPECT_EQ(presence.ConnectRequest(), "GetUsers:");
    // With no list version known yet, the field before the first \x11 is empty; the second field
    // is the hub port, here 0.
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:\x11"
              "0\x11");
    EXPECT_EQ(presence.FetchBoardRequest(), "GetMsg:" + Gbk("李四"));
    EXPECT_EQ(presence.ClearBoardRequest(), "ClearMsg:" + Gbk("李四"));
    EXPECT_EQ(presence.LogoutRequest(), "Logout:" + Gbk("李四"));
    EXPECT_EQ(presence.LeaveMessageRequest("bob", "hi"),
              "PutMsg:bob\x11" + Gbk("作者:") + Gbk("李四") + "\r\n" + Gbk("内容:") + "hi\r\n\r\n");
}

// Puts the body's length in bytes, separators included, before it: "OldMsg9.3\x11=" is 6 + 3 + 1 +
// 1 bytes, giving "Changes:11\x11" and then the body.
std::string Changes(const std::string& body) {
    return "Changes:" + std::to_string(body.size()) + "\x11" + body;
}

// The first poll asks for changes with the hub's port; a server that answers them is polled so
// from then on, with the version it last told, and one that answers anything else is polled
// for the whole list, as designed, until the next connection asks again.
TEST(PresenceProtocol, PollsForChangesWhereTheServerKnowsThemAndForTheListWhereNot) {
    ClientState state;
    state.HubPort = 40001;
    PresenceProtocol presence(state);
    EXPECT_EQ(presence.Mode(), PresenceProtocol::Polling::Asking);
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:\x11"
              "40001\x11");
    // After the flag comes the version up to \x11, then "=" for a full list, which is empty here.
    const PresenceUpdate update = presence.Read(Changes("OldMsg9.3\x11="));
    EXPECT_TRUE(update.Changes);
    EXPECT_EQ(update.What, PresenceUpdate::Show::Online);
    EXPECT_EQ(presence.Mode(), PresenceProtocol::Polling::Changes);
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:9.3\x11"
              "40001\x11");
    presence.FallBack();
    EXPECT_EQ(presence.PollRequest(), "GetOnline:");
    // Asking again also forgets version 9.3, so the next answer cannot build on rows from before
    // the fallback.
    presence.AskAgain();
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:\x11"
              "40001\x11");
}

TEST(PresenceProtocol, AppliesChangesToTheRowsItHolds) {
    ClientState state;
    PresenceProtocol presence(state);
    // A changes row has five fields, the fifth being the hub port, which goes to Ports and not
    // into the row's four cells.
    presence.Read(
        Changes("OldMsg9.2\x11=10.0.0.1\x11"
                "amy\x11"
                "F\x11hi\x11"
                "5555\x11\x12"
                "10.0.0.2\x11"
                "bob\x11\x11\x11\x11\x12"));
    // Bob's port told, Amy gone, Cat come, and the board has news.
    const PresenceUpdate update =
        presence.Read(Changes("NewMsg9.5\x11+10.0.0.2\x11"
                              "bob\x11\x11\x11"
                              "40001\x11\x12"
                              "\x11"
                              "amy\x11\x12"
                              "10.0.0.2\x11"
                              "cat\x11\x11\x11\x11\x12"));
    EXPECT_TRUE(update.Online.NewMsg);
    // After "+" the rows amend the held list: bob keeps his place, the empty address before amy
    // removes her by name, and cat is added at the end.
    EXPECT_EQ(update.Online.Rows, (std::vector<std::vector<MessageText>>{
                                      {"10.0.0.2", "bob", "", ""}, {"10.0.0.2", "cat", "", ""}}));
    // Ports runs parallel to Rows, and cat's empty port field reads as 0.
    EXPECT_EQ(update.Online.Ports, (std::vector<std::uint16_t>{40001, 0}));
    EXPECT_EQ(presence.HubPortOf("bob", "10.0.0.2"), 40001);
    // Name and address must both match a held row; otherwise the port is 0.
    EXPECT_EQ(presence.HubPortOf("bob", "10.0.0.9"), 0);
    EXPECT_EQ(presence.HubPortOf("amy", "10.0.0.1"), 0);
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:9.5\x11"
              "0\x11");

    // An answer that cannot be read changes no row, and the next poll asks for everything.
    const PresenceUpdate broken = presence.Read(Changes("OldMsg"));
    EXPECT_EQ(broken.Online.Rows.size(), 2u);
    EXPECT_EQ(presence.PollRequest(),
              "GetChanges:\x11"
              "0\x11");
}

}  // namespace
