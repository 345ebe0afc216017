#include "server/core/OnlineChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/ServerFixture.h"

namespace {

// No test logs in from here, so a poll from this default address watches the list without renewing
// or altering a user.
const std::string Address = "127.0.0.1";

// A "Changes:" reply taken apart: its length must say exactly the bytes after its first
// FieldSep.
struct ChangesReply {
    std::string Flag;
    std::string Token;
    // True for '=', the whole list; false for '+', the rows changed since the token that was sent.
    bool Whole = false;
    std::vector<std::string> Rows;
};

// For "Changes:11", 0x11, "OldMsg7.2", 0x11, "+" the body is 6 + 3 + 1 + 1 = 11 bytes. Flag takes
// the first 6, Token runs from index 6 to the separator at 9, and the '+' at 10 leaves Whole false
// with no rows. Failed expectations are recorded, but parsing goes on.
ChangesReply Read(const std::string& reply) {
    ChangesReply read;
    const std::string prefix = "Changes:";
    EXPECT_EQ(reply.substr(0, prefix.size()), prefix) << reply;
    const std::size_t sep = reply.find('\x11');
    EXPECT_NE(sep, std::string::npos) << reply;
    const std::string body = reply.substr(sep + 1);
    EXPECT_EQ(std::stoul(reply.substr(prefix.size(), sep - prefix.size())), body.size()) << reply;
    read.Flag = body.substr(0, 6);
    const std::size_t tokenEnd = body.find('\x11', 6);
    read.Token = body.substr(6, tokenEnd - 6);
    read.Whole = body.at(tokenEnd + 1) == '=';
    EXPECT_TRUE(read.Whole || body.at(tokenEnd + 1) == '+') << reply;
    std::string rows = body.substr(tokenEnd + 2);
    // 0x12 ends each row rather than standing between rows, so text left over after the loop is an
    // unterminated row and fails the check below.
    for (std::size_t end = rows.find('\x12'); end != std::string::npos; end = rows.find('\x12')) {
        read.Rows.push_back(rows.substr(0, end));
        rows.erase(0, end + 1);
    }
    EXPECT_EQ(rows, "") << reply;
    return read;
}

class OnlineChangesTest : public testing::Test, protected DirectoryFixture {
  protected:
    void SetUp() override {
        for (const char* name : {"amy", "bob", "cat"}) {
            ASSERT_EQ(Ask(std::string("Register:pw\x11") + name + "\x11\x11memo\x11\x11"),
                      "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6");
        }
    }
    std::string Ask(const std::string& request, const std::string& from = Address) {
        return dispatcher.DispatchNow(request, from).Reply.value_or("<none>");
    }
    ChangesReply Poll(const std::string& token, const std::string& from = Address,
                      const std::string& port = "0") {
        return Read(Ask("GetChanges:" + token + "\x11" + port + "\x11", from));
    }
};

TEST_F(OnlineChangesTest, AnswersEachVersionAClientMayHold) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    const std::string afterAmy = Poll("").Token;
    ASSERT_EQ(Ask("Login:bob\x11pw", "10.0.0.2"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    const std::string afterBob = Poll("").Token;

    struct Case {
        std::string name;
        std::string token;
        bool whole;
        std::vector<std::string> rows;
    };
    const std::string epoch = afterAmy.substr(0, afterAmy.find('.'));
    // The literals are split after 0x11 because a hex escape swallows every hex digit that
    // follows: written in one piece, the 'a' of "amy" would become part of the escape. The last
    // field is the port, empty while none was told.
    const std::string amyRow =
        "10.0.0.1\x11"
        "amy\x11\x11memo\x11\x11";
    const std::string bobRow =
        "10.0.0.2\x11"
        "bob\x11\x11memo\x11\x11";
    // A number the server can count on from gets '+' with the rows since, or none when it is
    // current. A foreign epoch, a number ahead of the server or an unreadable one gets the whole
    // list. Borrowing the real epoch makes the number alone decide in the other cases.
    const std::vector<Case> cases = {
        {"none held", "", true, {amyRow, bobRow}},
        {"current", afterBob, false, {}},
        {"one behind", afterAmy, false, {bobRow}},
        {"before anyone came", epoch + ".0", false, {amyRow, bobRow}},
        {"another run's", "1.1", true, {amyRow, bobRow}},
        {"ahead of the server", epoch + ".99", true, {amyRow, bobRow}},
        {"unreadable", epoch + ".x", true, {amyRow, bobRow}},
    };
    for (const Case& c : cases) {
        const ChangesReply reply = Poll(c.token);
        EXPECT_EQ(reply.Token, afterBob) << c.name;
        EXPECT_EQ(reply.Whole, c.whole) << c.name;
        EXPECT_EQ(reply.Rows, c.rows) << c.name;
        EXPECT_EQ(reply.Flag, "OldMsg") << c.name;
    }
}

TEST_F(OnlineChangesTest, AVersionOlderThanTheChangesKeptGetsTheWholeList) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    const std::string old = Poll("").Token;
    // Amy's hub moving between two ports, each move a change.
    for (std::size_t i = 0; i <= OnlineChanges::Kept; ++i) {
        // i runs from 0 to Kept inclusive, so Kept + 1 changes follow the old token, one more than
        // are remembered. The port alternates because telling the same one again is no change.
        directory.PollChanges(nullptr, "10.0.0.1", i % 2 == 0 ? 5000 : 5001);
    }
    const ChangesReply reply = Poll(old);
    EXPECT_TRUE(reply.Whole);
    EXPECT_EQ(reply.Rows, std::vector<std::string>{"10.0.0.1\x11"
                                                   "amy\x11\x11memo\x11"
                                                   "5000\x11"});
    // One change fewer is still told as changes: bob's row once, as it stands.
    OnlineChanges changes(5);
    // The token is taken after amy's change, so exactly Kept changes follow it and amy is not
    // among them.
    changes.Changed("amy");
    const std::string kept = changes.Token();
    for (std::size_t i = 0; i < OnlineChanges::Kept; ++i) {
        changes.Changed(i % 2 == 0 ? "bob" : "cat");
    }
    // However often bob and cat changed, each name is told once. One more change, dan's, pushes
    // out the first one after the token, and Since then has no answer.
    EXPECT_EQ(changes.Since(kept), (std::vector<MessageText>{"bob", "cat"}));
    changes.Changed("dan");
    EXPECT_FALSE(changes.Since(kept).has_value());
}

TEST_F(OnlineChangesTest, TellsWhoCameChangedTheirPortOrRemarkAndLeft) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    std::string token = Poll("").Token;
    // Amy's poll tells her hub's port: her row changes for everyone else.
    ChangesReply reply = Poll(token, "10.0.0.1", "5600");
    // The port is stored before the reply is built, so amy's own poll already shows it. Repeating
    // the same port below brings no row.
    EXPECT_EQ(reply.Rows, std::vector<std::string>{"10.0.0.1\x11"
                                                   "amy\x11\x11memo\x11"
                                                   "5600\x11"});
    token = reply.Token;
    EXPECT_EQ(Poll(token, "10.0.0.1", "5600").Rows, std::vector<std::string>{});

    ASSERT_EQ(Modify("pw\x11"
                     "amy\x11\x11"
                     "away\x11\x11\x12pw"),
              "\xD7\xA2\xB2\xE1\xD0\xDE\xB8\xC4\xB3\xC9\xB9\xA6");
    reply = Poll(token);
    // The new remark arrives with port 5600 still in place: modifying a registration does not
    // reset what the poll told.
    EXPECT_EQ(reply.Rows, std::vector<std::string>{"10.0.0.1\x11"
                                                   "amy\x11\x11"
                                                   "away\x11"
                                                   "5600\x11"});
    token = reply.Token;

    // A registration or a board's message is no news for the list.
    ASSERT_EQ(Ask("Register:pw\x11"
                  "dan\x11\x11\x11\x11"),
              "\xD7\xA2\xB2\xE1\xB3\xC9\xB9\xA6");
    directory.PutMessage("amy\x11note");
    EXPECT_EQ(Poll(token).Token, token);

    Ask("Logout:amy", "10.0.0.1");
    reply = Poll(token);
    // A user who left is told as a row with an empty address and the name, without the other
    // fields.
    EXPECT_EQ(reply.Rows, std::vector<std::string>{"\x11"
                                                   "amy\x11"});
    // The design's list carries no port, and nobody's poll asking for changes alters it.
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    Poll(reply.Token, "10.0.0.1", "5600");
    EXPECT_EQ(Ask("GetOnline:", "10.0.0.9"),
              "Online:OldMsg10.0.0.1\x11"
              "amy\x11\x11"
              "away\x11\x12");
}

// Two users online from one address (a gateway, a shared machine): a poll of a connection
// that holds no name could be either's, and used to give the first one the second one's port,
// so that the first one's callers reached the other's hub. Its port waits for a poll that can
// tell; one user alone at an address is told by the address, as before.
TEST_F(OnlineChangesTest, APollThatCannotTellWhoseItIsNotesNoPort) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    std::string token = Poll("", "10.0.0.1", "5600").Token;
    ASSERT_EQ(Ask("Login:bob\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    token = Poll(token, "10.0.0.9").Token;
    // Bob's first poll, before his connection holds his name.
    Poll(token, "10.0.0.1", "5601");
    const ChangesReply whole = Poll("", "10.0.0.9");
    EXPECT_EQ(whole.Rows, (std::vector<std::string>{"10.0.0.1\x11"
                                                    "amy\x11\x11memo\x11"
                                                    "5600\x11",
                                                    "10.0.0.1\x11"
                                                    "bob\x11\x11memo\x11\x11"}));
}

TEST_F(OnlineChangesTest, APollForChangesRenewsItsUserAndTellsItsBoard) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    directory.PutMessage("amy\x11note");
    // Each round polls before it ticks, so amy outlasts three lifetimes on polls alone. The flag
    // stays "NewMsg" throughout, since polling does not mark the message as read.
    for (int tick = 0; tick < 3 * TUser::FreshTimeToLive; ++tick) {
        EXPECT_EQ(Poll("", "10.0.0.1").Flag, "NewMsg") << tick;
        directory.ExpireTick();
    }
    EXPECT_GE(directory.FindOnline("amy"), 0);
}

TEST_F(OnlineChangesTest, ACurrentVersionWaitsWhenWaitingIsAllowedAndAChangedOneNever) {
    ASSERT_EQ(Ask("Login:amy\x11pw", "10.0.0.1"), "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6");
    const std::string token = Poll("").Token;
    const std::string current = "GetChanges:" + token +
                                "\x11"
                                "0\x11";
    DispatchResult result = dispatcher.Dispatch(current, "10.0.0.1", true, 3, true);
    // Wait and an empty Reply go together: the request is neither answered nor refused yet. Port 0
    // tells nothing new, so the token stays current.
    EXPECT_TRUE(result.Wait);
    EXPECT_FALSE(result.Reply.has_value());
    // A port that is news is a change at once.
    result = dispatcher.Dispatch("GetChanges:" + token +
                                     "\x11"
                                     "7000\x11",
                                 "10.0.0.1", true, 3, true);
    EXPECT_FALSE(result.Wait);
    ASSERT_TRUE(result.Reply.has_value());
    // The one row is amy's own, changed by the port in this very request.
    EXPECT_EQ(Read(*result.Reply).Rows.size(), 1u);
}

}  // namespace
