// Two users logged on from one machine (one address) beside a third elsewhere, all real
// sessions against the real server's host: each session's hub listens on a port of its own,
// the server tells the others where, each is called there, each keeps its own board, and both
// stay online however long, renewed by their own polls.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <tuple>

#include "tests/client/TwoSessions.h"

namespace {

constexpr auto SharedAddress = AmyAddress;
constexpr auto ElsewhereAddress = OldHubAddress;

class SharedMachineTest : public TwoSessions {
  protected:
    void SetUp() override {
        amy = Start(amyView, SharedAddress, "amy");
        bob = Start(bobView, SharedAddress, "bob");
        mallory = Start(malloryView, ElsewhereAddress, "mallory");
    }
    void TearDown() override {
        mallory->Close();
        mallory.reset();
    }
    // Where the third user's client was told each hub listens.
    std::uint16_t Told(const char* name) const {
        return mallory->Presence().HubPortOf(name, SharedAddress);
    }
    bool Renewed(const char* name) const {
        const auto& online = host->Directory().OnlineList();
        return std::any_of(online.begin(), online.end(), [&](const TUser* user) {
            return user->Name == name && user->TimeToLive == TUser::FreshTimeToLive;
        });
    }

    TalkView malloryView;
    std::unique_ptr<ClientSession> mallory;
};

TEST_F(SharedMachineTest, EachSessionsHubHasItsOwnPortAndIsCalledThere) {
    ASSERT_NE(amy->Hub().Port(), bob->Hub().Port());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Told("amy") == amy->Hub().Port() && Told("bob") == bob->Hub().Port(); },
        10000));
    for (auto* callee : {amy.get(), bob.get()}) {
        const MessageText name = callee->SharedState().MyName;
        mallory->Dial(SharedAddress, name);
        // The hub reached proves the name called, inside TLS: the wrong one would be refused.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return mallory->Chat().IsConnected() && mallory->Chat().Tls() &&
                       mallory->Chat().Port() == callee->Hub().Port() &&
                       callee->Call().UnderWay().has_value();
            },
            10000))
            << name;
        mallory->SetDialIn(true);  // home again before the next call
    }
    EXPECT_EQ(amyView.callsIn, 1);
    EXPECT_EQ(bobView.callsIn, 1);
}

TEST_F(SharedMachineTest, EachUserGetsOnlyTheirOwnBoard) {
    mallory->LeaveMessage("amy", "for amy");
    mallory->LeaveMessage("bob", "for bob");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return malloryView.statuses.count(QStringLiteral("发送成功")) == 2; }, 10000));
    for (auto [session, view, own, other] :
         {std::tuple{amy.get(), &amyView, "for amy", "for bob"},
          std::tuple{bob.get(), &bobView, "for bob", "for amy"}}) {
        const int before = view->boards;
        session->FetchBoard();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->boards > before; }, 10000));
        EXPECT_NE(view->board.find(own), std::string::npos) << own;
        EXPECT_EQ(view->board.find(other), std::string::npos) << own;
    }
}

// The server drops a user not renewed for five ticks of its countdown; ten pass here.
TEST_F(SharedMachineTest, BothUsersOfOneAddressStayOnlinePastTheCountdown) {
    for (int tick = 0; tick < 2 * TUser::FreshTimeToLive; ++tick) {
        host->Directory().ExpireTick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Renewed("amy") && Renewed("bob"); }, 10000))
            << tick;
    }
}

}  // namespace
