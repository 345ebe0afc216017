// What two real sessions keep of their calls and boards, read back from the databases they
// wrote.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "client/core/HistoryStore.h"
#include "client/windows/DesktopConfig.h"
#include "platform/GbkText.h"
#include "tests/client/TwoSessions.h"
#include "tests/support/QtPrinters.h"

namespace {

// The sessions work through Qt's event loop, so the tests wait with qWaitFor, which keeps that
// loop running; a plain sleep would stop both sides. The times given are upper limits, not fixed
// delays.
class HistorySessionTest : public TwoSessions {
  protected:
    // What `session` wrote, once everything handed over is in.
    static std::unique_ptr<HistoryStore> Kept(ClientSession& session) {
        // The store below reads the file alone, so lines still waiting to be written would be
        // missed without this.
        session.History().Flush();
        return std::make_unique<HistoryStore>(session.History().FileName());
    }
    // Returns void because the ASSERT macros need it. StartBoth must have run before.
    void Call() {
        bob->Dial(AmyAddress, "amy");
        ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.callsIn == 1; }, 10000));
        // The call being announced to amy is not enough: a line said now must reach both sides, so
        // this waits until her hub counts two connections.
        ASSERT_TRUE(QTest::qWaitFor([&] { return amy->Hub().ConnectionCount() == 2; }, 5000));
    }
};

TEST_F(HistorySessionTest, BothSidesKeepACallsLinesWithTheCallAndTheProvenSpeaker) {
    StartBoth();
    Call();
    // Text is said in GBK but kept and searched in UTF-8, which is why the searches below use the
    // plain literals.
    bob->Say(Gbk("周二开会"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !amyView.lines.empty(); }, 5000));
    amy->Say(Gbk("好的"));
    // Bob's view shows his own line as well as the answer, hence two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.lines.size() >= 2; }, 5000));

    // Both databases must agree on everything but the peer.
    for (ClientSession* side : {amy.get(), bob.get()}) {
        const auto store = Kept(*side);
        const std::vector<HistoryEntry> said = store->Search("开会", 10);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].Who, "bob");
        EXPECT_TRUE(said[0].Proven);
        EXPECT_EQ(said[0].Text, "周二开会");
        const std::vector<HistoryEntry> answer = store->Search("好", 10);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].Who, "amy");
        EXPECT_TRUE(answer[0].Proven);
        // One thread for both lines is what ties them to the same call.
        EXPECT_EQ(answer[0].Thread, said[0].Thread);
        // Each side files the call under the other's name, so the peer differs while the speaker
        // does not.
        EXPECT_EQ(said[0].Peer, side == amy.get() ? "bob" : "amy");
    }

    // The call itself, once it ends: who called whom, accepted.
    bob->Close();
    amy->Close();
    for (ClientSession* side : {amy.get(), bob.get()}) {
        const std::vector<HistoryCall> calls = Kept(*side)->Calls(10);
        // Exactly one, although both sides hung up: the two closings must not record the call
        // twice.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Caller, "bob");
        EXPECT_EQ(calls[0].Callee, "amy");
        EXPECT_TRUE(calls[0].Accepted);
    }
}

// A member let in without proof once spoke under the callee's name and was kept as proven: the
// hub writes "未验证：" before such a member's name, and only what it vouches for is proven.
TEST_F(HistorySessionTest, ALineOfAMemberLetInWithoutProofIsKeptUnprovenWhateverNameItClaims) {
    StartBoth();
    Call();
    LoopbackClient stranger(hubPort, OldHubAddress);
    // The stranger speaks the protocol by hand and claims the name of bob, who is already in the
    // call.
    stranger.Send("Invite:bob");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.asked.size() == 1; }, 5000));
    amyView.Answer(true);
    // Reading the answer first makes sure the stranger has been let in before it speaks.
    ASSERT_EQ(stranger.Receive().substr(0, 6), "Accept");
    stranger.Send("Tbob:" + Gbk("请转账"));
    // The claimed name travels inside the line itself: "Tbob:..." is shown as "未验证：bob:...", with
    // the hub's mark in front.
    const std::string shown = Gbk("未验证：bob:请转账");
    for (TalkView* view : {&amyView, &bobView}) {
        // Waiting for the line in both views means both sessions have received it before their
        // histories are read.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !view->lines.empty() && view->lines.back() == shown; }, 5000));
    }
    for (ClientSession* side : {amy.get(), bob.get()}) {
        SCOPED_TRACE(side == amy.get() ? "amy" : "bob");
        const std::vector<HistoryEntry> said = Kept(*side)->Search("请转账", 10);
        ASSERT_EQ(said.size(), 1u);
        // The mark is kept as part of the name, so this entry cannot be mistaken for one of the
        // real bob's.
        EXPECT_EQ(said[0].Who, "未验证：bob");
        EXPECT_FALSE(said[0].Proven);
    }
}

TEST_F(HistorySessionTest, ANewCallShowsTheLastLinesSaidWithThatPersonMarkedAsHistory) {
    {
        HistoryStore earlier(ConversationHistory::FileFor(
                                 DesktopConfig::OfThisUser().HistoryFolder(), "bob", AmyAddress)
                                 .toStdString());
        for (int i = 1; i <= 7; ++i) {
            HistoryEntry line;
            line.At = 1'700'000'000'000 + i;
            line.Thread = "amy@1";
            line.Peer = "amy";
            line.Who = i % 2 == 0 ? "bob" : "amy";
            line.Text = "上次第" + std::to_string(i) + "句";
            earlier.AddLine(line);
        }
    }
    StartBoth();
    Call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.lines.size() >= 5; }, 5000));
    ASSERT_EQ(bobView.lines.size(), ClientSession::HistoryLinesAtCallStart);
    EXPECT_TRUE(FromGbk(bobView.lines.front()).startsWith(QStringLiteral("〔历史 ")));
    EXPECT_TRUE(FromGbk(bobView.lines.front()).endsWith(QStringLiteral("〕amy:上次第3句")));
    EXPECT_TRUE(FromGbk(bobView.lines.back()).endsWith(QStringLiteral("〕amy:上次第7句")));
    EXPECT_TRUE(amyView.lines.empty());
}

TEST_F(HistorySessionTest, AFetchedBoardIsKeptMessageByMessageAndStaysAfterItIsCleared) {
    StartBoth();
    bob->LeaveMessage("amy", Gbk("周报请周五前交"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const int found = host->Directory().FindUser("amy");
            // FindUser gives a negative number for a user it does not have. That must be tested
            // before the cast, which would turn it into a huge index.
            return found >= 0 &&
                   host->Directory().UserList()[static_cast<std::size_t>(found)]->MsgBoard.find(
                       Gbk("周报")) != std::string::npos;
        },
        5000));
    amy->FetchBoard();
    // The board arrives some time after the request, so every try flushes and opens the database
    // anew.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Kept(*amy)->Search("周报", 10).empty(); }, 5000));
    auto kept = Kept(*amy)->Search("周报", 10);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].What, HistoryEntry::Kind::Board);
    EXPECT_EQ(kept[0].Who, "bob");

    // Fetched again, then cleared at the server: still one, still found.
    const int shown = amyView.boards;
    amy->FetchBoard();
    amy->ClearBoard();
    amy->FetchBoard();
    // Two more boards than before mean that both fetches were answered: from a count of 1 this
    // waits for 3. Only then is it certain that the clearing between them has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.boards >= shown + 2; }, 5000));
    EXPECT_EQ(host->Directory()
                  .UserList()[static_cast<std::size_t>(host->Directory().FindUser("amy"))]
                  ->MsgBoard.find(Gbk("周报")),
              std::string::npos);
    // The second fetch brought the same message again without adding a copy, and the server's
    // clearing did not reach the local history.
    EXPECT_EQ(Kept(*amy)->Search("周报", 10).size(), 1u);
}

TEST_F(HistorySessionTest, ARefusedCallIsKeptAsRefusedOnBothSides) {
    StartBoth();
    amy->SetDialIn(false);
    bob->Dial(AmyAddress, "amy");
    // The two sides record the refusal independently, so the wait covers both. Its result is kept
    // so that a failure can print the two counts.
    const bool both = QTest::qWaitFor(
        [&] { return Kept(*bob)->Calls(10).size() == 1 && Kept(*amy)->Calls(10).size() == 1; },
        10000);
    ASSERT_TRUE(both) << Kept(*bob)->Calls(10).size() << " " << Kept(*amy)->Calls(10).size();
    for (ClientSession* side : {amy.get(), bob.get()}) {
        const std::vector<HistoryCall> calls = Kept(*side)->Calls(10);
        EXPECT_EQ(calls[0].Caller, "bob");
        EXPECT_EQ(calls[0].Callee, "amy");
        EXPECT_FALSE(calls[0].Accepted);
    }
}

// A hub that takes the connection and hangs up at the invitation, answering nothing: the call
// ends, and is kept as not accepted.
TEST_F(HistorySessionTest, ACallWhoseInvitationWasNeverAcceptedIsKeptAsNotAccepted) {
    StartBoth();
    TcpListener silentHub(hubPort, 5);
    silentHub.SetBindAddress(OldHubAddress);
    // Set before Open, so that no connection can arrive without a handler. Anything but an
    // invitation is ignored, which leaves the connection standing until then.
    silentHub.OnClientRead = [](TcpConnection& connection, std::string_view text) {
        if (text.starts_with("Invite:")) {
            connection.Close();
        }
    };
    silentHub.Open();
    bob->Dial(OldHubAddress, Gbk("老板"));
    // The hub takes no TLS: the call goes on in the clear on the user's yes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.asked.size() == 1; }, 10000));
    bobView.Answer(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Kept(*bob)->Calls(10).size() == 1; }, 20000));
    const std::vector<HistoryCall> calls = Kept(*bob)->Calls(10);
    EXPECT_EQ(calls[0].Caller, "bob");
    // The hub never answered, so the name kept is the one given to Dial, in UTF-8.
    EXPECT_EQ(calls[0].Callee, "老板");
    EXPECT_FALSE(calls[0].Accepted);
}

TEST_F(HistorySessionTest, WithTheHistoryTurnedOffNothingIsWrittenAtAll) {
    StartBoth();
    amy->History().SetKeeping(false);
    Call();
    bob->Say(Gbk("不该留下"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !amyView.lines.empty(); }, 5000));
    amy->Say(Gbk("收到"));
    amy->Close();
    amy->History().Flush();
    EXPECT_FALSE(std::filesystem::exists(amy->History().FileName()));
    // The setting is the user's, kept in Kq.conf for the next run.
    EXPECT_FALSE(ConversationHistory(nullptr, nullptr, DesktopConfig::OfThisUser()).Keeping());
}

}  // namespace
