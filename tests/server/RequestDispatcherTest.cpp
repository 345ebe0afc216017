#include "server/core/RequestDispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/ServerFixture.h"

namespace {

// The default sender. It is also an expected reply: a request that matches no known prefix is
// answered with the sender's address.
const std::string Requester = "127.0.0.1";
const std::string Other = "10.1.2.3";

// DirectoryFixture is a base, not a member, so its directory and clock are already constructed
// when the dispatcher member below is built from them.
class RequestDispatcherTest : public testing::Test, protected DirectoryFixture {
  protected:
    std::string Reply(const std::string& request, const std::string& from = Requester) {
        const DispatchResult result = dispatcher.DispatchNow(request, from);
        EXPECT_TRUE(result.Reply.has_value()) << request;
        return result.Reply.value_or("<none>");
    }

    // "alice" (password "pw") registered and logged on from Requester, "bob" only registered.
    void TwoUsers() {
        // Fields come as password, name, sex, memo, address, each ended by \x11. The literal is
        // cut after \x11 where the next letter is a to f, because a hex escape swallows every hex
        // digit after it: "\x11alice" would begin with \x11a.
        ASSERT_EQ(Reply("Register:pw\x11"
                        "alice\x11" +
                        Gbk("女") +
                        "\x11"
                        "memo\x11\x11"),
                  Gbk("注册成功"));
        ASSERT_EQ(Reply("Register:pw\x11"
                        "bob\x11\x11\x11\x11"),
                  Gbk("注册成功"));
        ASSERT_EQ(Reply("Login:alice\x11pw"), Gbk("登录成功"));
    }

    RequestDispatcher dispatcher{directory, clock};
};

TEST_F(RequestDispatcherTest, AfterTenWrongPasswordsAnAddressIsRefusedUnheardUntilTheMinutePasses) {
    TwoUsers();
    // Uses up the whole allowance of wrong passwords for this one address; every one of them still
    // gets the ordinary failure text.
    for (int i = 0; i < LogonLimiter::WrongPerMinute; ++i) {
        ASSERT_EQ(Reply("Login:bob\x11guess", Other), Gbk("登录失败"));
    }
    // The right password now fails too, and so does a change of registration.
    EXPECT_EQ(Reply("Login:bob\x11pw", Other), Gbk("登录失败"));
    // The old password follows \x12 and is right here, so only the address's used-up allowance can
    // cause the refusal, which reads the same as for an unknown name.
    EXPECT_EQ(Reply("RegModify:new\x11"
                    "bob\x11\x11\x11\x11\x12pw",
                    Other),
              Gbk("没有找到名字"));
    EXPECT_EQ(directory.FindOnline("bob"), -1);
    // Another address is not held back.
    EXPECT_EQ(Reply("Login:bob\x11pw", "10.9.9.9"), Gbk("登录成功"));
    // Bob must be offline again before the last step, since a log-on for a name already online is
    // refused even with the right password.
    dispatcher.DispatchNow("Logout:bob", "10.9.9.9");
    // The clock moves from 09:05:07 to 09:06:00, only 53 seconds, so the count ends with the
    // clock's minute and not 60 seconds after the first wrong password.
    clock.Set({2026, 12, 15, 9, 6, 0});
    EXPECT_EQ(Reply("Login:bob\x11pw", Other), Gbk("登录成功"));
}

// A client of ours speaks TLS: it is told why a limit or a full directory refused it. A
// design client, in the clear, reads the design's bytes.
struct RefusalCase {
    const char* name;
    bool protectedChannel;
    const char* request;
    const char* reply;  // UTF-8
};

class Refusals : public RequestDispatcherTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, SayWhyInsideTlsAndKeepTheDesignsBytesInTheClear) {
    TwoUsers();
    // "bob" guessed from one address until it is refused unchecked; one more user fills the
    // directory.
    for (int i = 0; i < LogonLimiter::WrongPerMinute; ++i) {
        ASSERT_EQ(Reply("Login:bob\x11guess", Other), Gbk("登录失败"));
    }
    directory.SetMaxRegistrations(3);
    ASSERT_EQ(Reply("Register:pw\x11"
                    "carl\x11\x11\x11\x11"),
              Gbk("注册成功"));
    const DispatchResult result =
        dispatcher.DispatchNow(GetParam().request, Other, GetParam().protectedChannel);
    EXPECT_EQ(result.Reply.value_or("<none>"), Gbk(GetParam().reply));
    EXPECT_EQ(directory.UserList().size(), 3U);
    EXPECT_EQ(directory.FindOnline("bob"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    LimitsAndAFullDirectory, Refusals,
    testing::Values(RefusalCase{"LogOnLimitedInsideTls", true, "Login:bob\x11pw",
                                "尝试次数过多，请稍后再试"},
                    RefusalCase{"LogOnLimitedInTheClear", false, "Login:bob\x11pw", "登录失败"},
                    RefusalCase{"ChangeLimitedInsideTls", true,
                                "RegModify:new\x11"
                                "bob\x11\x11\x11\x11\x12pw",
                                "尝试次数过多，请稍后再试"},
                    RefusalCase{"ChangeLimitedInTheClear", false,
                                "RegModify:new\x11"
                                "bob\x11\x11\x11\x11\x12pw",
                                "没有找到名字"},
                    RefusalCase{"FullInsideTls", true,
                                "Register:pw\x11"
                                "dora\x11\x11\x11\x11",
                                "注册人数已满，不能再注册"},
                    RefusalCase{"FullInTheClear", false,
                                "Register:pw\x11"
                                "dora\x11\x11\x11\x11",
                                "名字已被占用"},
                    RefusalCase{"TakenInsideTls", true,
                                "Register:pw\x11"
                                "bob\x11\x11\x11\x11",
                                "名字已被占用"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(RequestDispatcherTest, TheRoadOfALogOnAnswersEveryStepWithTheExactBytes) {
    EXPECT_EQ(Reply("Register:pw\x11" + Gbk("张三") + "\x11" + Gbk("男") +
                    "\x11"
                    "hi\x11\x11"),
              Gbk("注册成功"));
    // The whole result is kept because Reply() would drop the refresh flag.
    const DispatchResult logon =
        dispatcher.DispatchNow("Login:" + Gbk("张三") + "\x11pw", Requester);
    EXPECT_EQ(logon.Reply, Gbk("登录成功"));
    EXPECT_TRUE(logon.RefreshGrid);
    EXPECT_EQ(Reply("GetUsers:"), "Users:" + Gbk("张三") + "\x11");
    EXPECT_EQ(Reply("GetMsg:" + Gbk("张三")), "Msg:");
    // One online record is the address logged on from, name, sex and memo, each ended by \x11, and
    // then \x12 to close the record.
    EXPECT_EQ(Reply("GetOnline:"),
              "Online:OldMsg127.0.0.1\x11" + Gbk("张三") + "\x11" + Gbk("男") + "\x11hi\x11\x12");
}

struct RequestCase {
    std::string name;
    std::string request;
    std::string reply;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures,
// rather than its raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

// Only the parameter interface is added, because the fixture already derives from testing::Test.
class RequestReplies : public RequestDispatcherTest,
                       public testing::WithParamInterface<RequestCase> {};

TEST_P(RequestReplies, AnswerTheRawRequestWithTheExactReply) {
    TwoUsers();
    // Leaves alice one unread message in every case; the NewMsg flag, the board text and the
    // refused ClearMsg in the table all rest on it.
    directory.PutMessage(
        "alice\x11"
        "board text");
    EXPECT_EQ(Reply(GetParam().request), GetParam().reply);
}

const std::string AliceOnline =
    "127.0.0.1\x11"
    "alice\x11" +
    Gbk("女") + "\x11memo\x11\x12";
// The board puts a line with the time of arrival, taken from the test clock, before the text
// itself.
const std::string AliceBoard = Gbk("时间:") + "2026-12-15 09:05:07\r\nboard text";

// Bytes after GetTime:, GetOnline: and GetUsers: are ignored, while a prefix in lower case, after
// a blank or cut short is not recognised and echoes the address. The long message has 64 * 1024 +
// 1 = 65537 bytes of text. The garbage case gives its length of 4 explicitly, since a string built
// from the literal alone would stop at the leading zero byte and repeat the Empty case.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestReplies,
    testing::Values(
        RequestCase{"GetTime", "GetTime:", "2026-12-15 09:05:07"},
        RequestCase{"GetTimeWithBytesAfter", "GetTime:xyz", "2026-12-15 09:05:07"},
        RequestCase{"GetOnlineFlagsNewMessages", "GetOnline:", "Online:NewMsg" + AliceOnline},
        RequestCase{"GetOnlineWithBytesAfter", "GetOnline:GetMsg:alice",
                    "Online:NewMsg" + AliceOnline},
        RequestCase{"GetUsers", "GetUsers:",
                    "Users:alice\x11"
                    "bob\x11"},
        RequestCase{"GetUsersWithBytesAfter", "GetUsers:??",
                    "Users:alice\x11"
                    "bob\x11"},
        RequestCase{"GetMsg", "GetMsg:alice", "Msg:" + AliceBoard},
        RequestCase{"GetMsgOfAnotherUser", "GetMsg:bob", "Msg:"},
        RequestCase{"GetMsgUnknown", "GetMsg:nobody", "Msg:"},
        RequestCase{"PutMsgToKnownUser",
                    "PutMsg:bob\x11"
                    "hello",
                    Gbk("发送成功")},
        RequestCase{"PutMsgToUnknownUser",
                    "PutMsg:nobody\x11"
                    "hello",
                    Gbk("没有找到名字")},
        RequestCase{"PutMsgTooLong", "PutMsg:bob\x11" + std::string(64 * 1024 + 1, 'x'),
                    Gbk("留言太长，未发送")},
        RequestCase{"ClearMsgBeforeFetch", "ClearMsg:alice", Gbk("还有未读留言，不能清除")},
        RequestCase{"RegisterTaken",
                    "Register:x\x11"
                    "alice\x11\x11\x11\x11",
                    Gbk("名字已被占用")},
        RequestCase{"RegModify",
                    "RegModify:new\x11"
                    "alice\x11\x11\x11\x11\x12pw",
                    Gbk("注册修改成功")},
        RequestCase{"RegModifyWrongOld",
                    "RegModify:new\x11"
                    "alice\x11\x11\x11\x11\x12no",
                    Gbk("没有找到名字")},
        RequestCase{"LoginTwice", "Login:alice\x11pw", Gbk("登录失败")},
        RequestCase{"Empty", "", Requester},
        RequestCase{"LowerCasePrefix", "login:alice\x11pw", Requester},
        RequestCase{"BlankBeforePrefix", " GetOnline:", Requester},
        RequestCase{"Unknown", "Hello", Requester}, RequestCase{"CutPrefix", "GetOnl", Requester},
        RequestCase{"BinaryGarbage", std::string("\0\x11\x12\xFF", 4), Requester}),
    NameOfCase());

TEST_F(RequestDispatcherTest, UnderTheTlsRuleAPasswordInTheClearIsRefusedUnreadAndWithinTlsServed) {
    TwoUsers();
    dispatcher.RequireProtectedPasswords(true);
    const std::string newcomer =
        "Register:pw\x11"
        "carol\x11\x11\x11\x11";
    const std::string change =
        "RegModify:new\x11"
        "bob\x11\x11\x11\x11\x12pw";
    // Each with its own failure text, so that a plain client shows what it always showed.
    EXPECT_EQ(Reply("Login:bob\x11pw"), Gbk("登录失败"));
    // Carol's name is free; this is simply the failure text a registration has.
    EXPECT_EQ(Reply(newcomer), Gbk("名字已被占用"));
    EXPECT_EQ(Reply(change), Gbk("没有找到名字"));
    // The refused change left bob's digest alone, and the user count below shows that carol was
    // not added either.
    EXPECT_FALSE(hasher.Matches(User("bob").Password, "new"));
    EXPECT_EQ(directory.UserList().size(), 2u);
    // Requests without a password are served in the clear as before.
    EXPECT_EQ(Reply("GetUsers:"),
              "Users:alice\x11"
              "bob\x11");

    // The third argument marks the request as having come inside TLS; the requests themselves are
    // the same as those refused above.
    const auto inside = [&](const std::string& request) {
        return dispatcher.DispatchNow(request, Requester, true).Reply.value_or("<none>");
    };
    EXPECT_EQ(inside(newcomer), Gbk("注册成功"));
    EXPECT_EQ(inside(change), Gbk("注册修改成功"));
    // Must come after the change, as it logs on with the password the change set.
    EXPECT_EQ(inside("Login:bob\x11new"), Gbk("登录成功"));
}

struct CertifyCase {
    std::string name;
    std::string request;
    bool inside;            // the request came inside TLS
    bool signer;            // the server has a key to sign with
    std::string logOnFrom;  // where bob logged on before; nowhere when empty
    std::string reply;
    // The underscore is needed because signed is a keyword.
    int signed_;  // how often the signer ran
};

void PrintTo(const CertifyCase& c, std::ostream* out) {
    *out << c.name;
}

class CertifyRequests : public RequestDispatcherTest,
                        public testing::WithParamInterface<CertifyCase> {};

// A certificate proves a name to everyone who trusts this server: it costs the password, it is
// never given in the clear, where the password could be read or the key replaced, and only to
// the user logged on from where it is asked.
TEST_P(CertifyRequests, AreSignedOnlyInsideTlsForTheRightPasswordOfAUserLoggedOnThere) {
    TwoUsers();
    const CertifyCase& c = GetParam();
    if (!c.logOnFrom.empty()) {
        ASSERT_EQ(Reply("Login:bob\x11pw", c.logOnFrom), Gbk("登录成功"));
    }
    int signs = 0;
    std::string signedName;
    std::string signedKey;
    if (c.signer) {
        // The signer writes to this test's locals by reference, so it may only run while the test
        // body does.
        dispatcher.SetPeerSigner([&](std::string_view name, std::string_view key) {
            ++signs;
            signedName = name;
            signedKey = key;
            return MessageText("CERT");
        });
    }
    const DispatchResult result = dispatcher.DispatchNow(c.request, Requester, c.inside);
    // A refusal is still a reply, the bare prefix, so the client is not left waiting.
    EXPECT_EQ(result.Reply, c.reply);
    EXPECT_FALSE(result.RefreshGrid);
    // Counting the calls shows that a refused request never reached the signer, which the reply
    // alone could not tell.
    EXPECT_EQ(signs, c.signed_);
    if (signs == 1) {
        EXPECT_EQ(signedName, "bob");
        // The key arrives with its line end, exactly as it was sent.
        EXPECT_EQ(signedKey, "KEY\n");
    }
}

// The first row is the one that succeeds; each other row differs from it in a single condition, so
// its refusal has only that cause.
INSTANTIATE_TEST_SUITE_P(
    Table, CertifyRequests,
    testing::Values(
        CertifyCase{"RightPasswordInsideTls", "Cert:bob\x11pw\x11KEY\n", true, true, Requester,
                    "Cert:CERT", 1},
        CertifyCase{"InTheClear", "Cert:bob\x11pw\x11KEY\n", false, true, Requester, "Cert:", 0},
        CertifyCase{"WrongPassword", "Cert:bob\x11guess\x11KEY\n", true, true, Requester,
                    "Cert:", 0},
        CertifyCase{"UnknownName", "Cert:nobody\x11pw\x11KEY\n", true, true, Requester, "Cert:", 0},
        CertifyCase{"NoKeyToSignWith", "Cert:bob\x11pw\x11KEY\n", true, false, Requester,
                    "Cert:", 0},
        CertifyCase{"NeverLoggedOn", "Cert:bob\x11pw\x11KEY\n", true, true, "", "Cert:", 0},
        CertifyCase{"LoggedOnElsewhere", "Cert:bob\x11pw\x11KEY\n", true, true, Other, "Cert:", 0}),
    NameOfCase());

// The password is checked on the worker while the server goes on; a user deleted, or whose
// password changed, meanwhile is looked up again and gets no certificate.
TEST_F(RequestDispatcherTest, ACertificateIsNotSignedForAUserGoneWhileThePasswordWasChecked) {
    dispatcher.SetPeerSigner([](std::string_view, std::string_view) { return MessageText("C"); });
    for (const bool deleted : {true, false}) {
        TwoUsers();
        ASSERT_EQ(Reply("Login:bob\x11pw"), Gbk("登录成功"));
        // Dispatch returns the password check as a job instead of running it: Work does the check
        // and Finish makes the reply, which leaves room for a change in between.
        const DispatchResult pending = dispatcher.Dispatch("Cert:bob\x11pw\x11K", Requester, true);
        ASSERT_TRUE(pending.Job);
        // The password is still right at this point, so the refusal below must come from the
        // second look in Finish.
        pending.Job->Work();
        if (deleted) {
            directory.DeleteUser("bob");
        } else {
            Modify(RequestTexts::RegistrationRecord({"new", "bob", "", "", ""}) + "\x12pw");
        }
        EXPECT_EQ(pending.Job->Finish().Reply, "Cert:") << (deleted ? "deleted" : "changed");
        // Empties the directory so that TwoUsers can register the same names in the next pass.
        directory.DeleteUser("alice");
        directory.DeleteUser("bob");
    }
}

TEST_F(RequestDispatcherTest, WrongPasswordsForACertificateCountAgainstTheAddress) {
    TwoUsers();
    dispatcher.SetPeerSigner([](std::string_view, std::string_view) { return MessageText("C"); });
    for (int i = 0; i < LogonLimiter::WrongPerMinute; ++i) {
        ASSERT_EQ(dispatcher.DispatchNow("Cert:bob\x11guess\x11K", Other, true).Reply, "Cert:");
    }
    EXPECT_EQ(dispatcher.DispatchNow("Cert:bob\x11pw\x11K", Other, true).Reply, "Cert:");
    // Bob is logged on nowhere, which by itself refuses a certificate, so this log-on is what
    // shows that certificate guesses and log-on guesses share one count.
    EXPECT_EQ(Reply("Login:bob\x11pw", Other), Gbk("登录失败"));
}

TEST_F(RequestDispatcherTest, ALogOffSendsNothingAndAsksForARefresh) {
    TwoUsers();
    const DispatchResult result = dispatcher.DispatchNow("Logout:alice", Requester);
    EXPECT_FALSE(result.Reply.has_value());
    EXPECT_TRUE(result.RefreshGrid);
    EXPECT_EQ(Reply("GetOnline:"), "Online:OldMsg");
}

TEST_F(RequestDispatcherTest, RequestsForAUserLoggedOnElsewhereChangeNothing) {
    TwoUsers();
    directory.PutMessage(
        "alice\x11"
        "note");
    EXPECT_EQ(Reply("GetMsg:alice", Other), "Msg:");
    EXPECT_EQ(Reply("ClearMsg:alice", Other), Gbk("还有未读留言，不能清除"));
    EXPECT_FALSE(dispatcher.DispatchNow("Logout:alice", Other).Reply.has_value());
    // The flag is still NewMsg and alice is still listed: the fetch from elsewhere did not mark
    // her message read, nor did the log-off take effect.
    EXPECT_EQ(Reply("GetOnline:"), "Online:NewMsg" + AliceOnline);
}

// A user whose client proved the password on its connection (the certificate request) is
// served there alone: another connection from the very same address gets what a stranger gets,
// also once the proving connection has closed, until the user logs on again.
class HeldNames : public RequestDispatcherTest {
  protected:
    static constexpr std::uint64_t Holder = 7;
    static constexpr std::uint64_t Neighbour = 8;

    // The certificate is granted because TwoUsers logged alice on from the same address; from then
    // on her name belongs to connection Holder. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        TwoUsers();
        dispatcher.SetPeerSigner([](std::string_view, std::string_view) { return "C"; });
        directory.PutMessage("alice\x11note");
        ASSERT_EQ(On("Cert:alice\x11pw\x11K", Holder), "Cert:C");
    }
    // Every call uses the same address, so only the connection number tells callers apart. No
    // reply becomes an empty string, which lets log-offs go through here too.
    std::string On(const std::string& request, std::uint64_t connection) {
        return dispatcher.DispatchNow(request, Requester, true, connection).Reply.value_or("");
    }
    bool Online() { return directory.FindOnline("alice") >= 0; }
};

TEST_F(HeldNames, AnotherConnectionFromTheSameAddressNeitherReadsNorClearsNorLogsOff) {
    EXPECT_EQ(On("GetMsg:alice", Neighbour), "Msg:");
    EXPECT_EQ(On("ClearMsg:alice", Neighbour), Gbk("还有未读留言，不能清除"));
    On("Logout:alice", Neighbour);
    EXPECT_TRUE(Online());
    // The holder has to fetch before it clears, since an unread board cannot be cleared.
    EXPECT_NE(On("GetMsg:alice", Holder).find("note"), std::string::npos);
    EXPECT_EQ(On("ClearMsg:alice", Holder), Gbk("留言已清除"));
    On("Logout:alice", Holder);
    EXPECT_FALSE(Online());
}

TEST_F(HeldNames, AClosedHolderHoldsForNobodyUntilTheNextLogOnOrProof) {
    dispatcher.ConnectionClosed(Holder);
    EXPECT_EQ(On("GetMsg:alice", Neighbour), "Msg:");
    On("Logout:alice", Neighbour);
    EXPECT_TRUE(Online());
    // A wrong password frees nothing; the right one (a log-on, as a design client's) does.
    EXPECT_EQ(On("Login:alice\x11guess", Neighbour), Gbk("登录失败"));
    EXPECT_EQ(On("GetMsg:alice", Neighbour), "Msg:");
    // The right password is the user back after a crash: logged on anew, not refused as a
    // second log-on.
    EXPECT_EQ(On("Login:alice\x11pw", 9), Gbk("登录成功"));
    // Connection 9 logged on, yet 8 can read: a log-on without a certificate puts the name back
    // under the rule by address.
    EXPECT_NE(On("GetMsg:alice", Neighbour).find("note"), std::string::npos);
    // A new proof holds the name again, on its own connection.
    ASSERT_EQ(On("Cert:alice\x11pw\x11K", 10), "Cert:C");
    EXPECT_EQ(On("GetMsg:alice", Neighbour), "Msg:");
}

TEST_F(HeldNames, ALogOnWhileTheHolderIsConnectedLeavesTheNameWithIt) {
    On("Login:alice\x11pw", Neighbour);
    EXPECT_EQ(On("GetMsg:alice", Neighbour), "Msg:");
    EXPECT_NE(On("GetMsg:alice", Holder).find("note"), std::string::npos);
}

// Two users at one address (a shared machine), each polling on the connection that proved its
// name: each poll renews its own user and tells its own board's news.
TEST_F(HeldNames, PollsRenewTheUserTheirConnectionHoldsWhoeverSharesTheAddress) {
    ASSERT_EQ(On("Login:bob\x11pw", Neighbour), Gbk("登录成功"));
    ASSERT_EQ(On("Cert:bob\x11pw\x11K", Neighbour), "Cert:C");
    // Reading and clearing alice's note sets her flag to OldMsg, while bob gets a new message, so
    // the two polls must answer differently.
    On("GetMsg:alice", Holder);
    ASSERT_EQ(On("ClearMsg:alice", Holder), Gbk("留言已清除"));
    directory.PutMessage("bob\x11hello");
    for (int tick = 1; tick <= 10; ++tick) {
        // 13 characters are "Online:" (7) and the flag (6); the user list after them is left out
        // of the comparison.
        EXPECT_EQ(On("GetOnline:", Holder).substr(0, 13), "Online:OldMsg") << tick;
        EXPECT_EQ(On("GetOnline:", Neighbour).substr(0, 13), "Online:NewMsg") << tick;
        directory.ExpireTick();
    }
    EXPECT_TRUE(Online());
    EXPECT_GE(directory.FindOnline("bob"), 0);
}

TEST_F(HeldNames, NamesNobodyProvedKeepTheRuleByAddress) {
    On("Login:bob\x11pw", Neighbour);
    directory.PutMessage("bob\x11hello");
    EXPECT_NE(On("GetMsg:bob", 11).find("hello"), std::string::npos);
}

TEST_F(RequestDispatcherTest, OnlyLogOnAndLogOffRequestsAskForARefresh) {
    TwoUsers();
    // Even a refused log-on asks for a refresh.
    EXPECT_TRUE(dispatcher.DispatchNow("Login:alice\x11wrong", Requester).RefreshGrid);
    for (const std::string request : {"GetOnline:", "GetUsers:", "GetMsg:alice", "GetTime:",
                                      "PutMsg:bob\x11x", "x", "Register:a\x11z\x11\x11\x11\x11"}) {
        EXPECT_FALSE(dispatcher.DispatchNow(request, Requester).RefreshGrid) << request;
    }
}

TEST_F(RequestDispatcherTest, FetchThenClearEmptiesTheBoard) {
    TwoUsers();
    directory.PutMessage(
        "alice\x11"
        "note");
    EXPECT_EQ(Reply("GetOnline:"), "Online:NewMsg" + AliceOnline);
    // The fetch marks the message read, which turns the flag to OldMsg and lets the clear succeed.
    Reply("GetMsg:alice");
    EXPECT_EQ(Reply("GetOnline:"), "Online:OldMsg" + AliceOnline);
    EXPECT_EQ(Reply("ClearMsg:alice"), Gbk("留言已清除"));
    EXPECT_EQ(Reply("GetMsg:alice"), "Msg:");
}

TEST_F(RequestDispatcherTest, TwoRequestsInOneReadAreOneAndTheSecondIsLost) {
    TwoUsers();
    directory.PutMessage(
        "alice\x11"
        "note");
    EXPECT_EQ(Reply("GetOnline:GetMsg:alice"), "Online:NewMsg" + AliceOnline);
    // Alice registered first, so she is entry 0; her message is still unread because the GetMsg
    // behind the first request never ran.
    EXPECT_FALSE(directory.UserList()[0]->MsgRead);
}

TEST_F(RequestDispatcherTest, APutMsgCutInTwoReadsStoresTheFirstPartAndEchoesTheAddress) {
    TwoUsers();
    EXPECT_EQ(Reply("PutMsg:bob\x11"
                    "first half"),
              Gbk("发送成功"));
    // The second part starts with no known prefix, so it is treated like any unknown request and
    // not joined to the message.
    EXPECT_EQ(Reply(" second half"), Requester);
    const std::string& board = directory.UserList()[1]->MsgBoard;
    EXPECT_NE(board.find("first half"), std::string::npos);
    EXPECT_EQ(board.find("second half"), std::string::npos);
}

TEST_F(RequestDispatcherTest, AFailedSaveReachesTheCallerWithoutAReply) {
    TwoUsers();
    // Makes the fixture's save hook throw, and the dispatcher lets that exception through.
    failSaves = true;
    EXPECT_THROW(dispatcher.DispatchNow("PutMsg:bob\x11"
                                        "hello",
                                        Requester),
                 std::runtime_error);
    EXPECT_THROW(dispatcher.DispatchNow("Register:p\x11"
                                        "carol\x11\x11\x11\x11",
                                        Requester),
                 std::runtime_error);
    failSaves = false;
    // Carol is listed although her registration threw: the directory keeps a change in memory even
    // when saving it fails.
    EXPECT_EQ(Reply("GetUsers:"),
              "Users:alice\x11"
              "bob\x11"
              "carol\x11");
}

}  // namespace
