#include "client/core/HubRelay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

using Kind = HubAction::Kind;
using Serials = std::vector<std::uint64_t>;

constexpr std::string_view Local = "10.0.0.1";
const HubPeer Own{1, std::string(Local), std::nullopt};
const HubPeer A{2, "10.0.0.2", std::nullopt};
const HubPeer B{3, "10.0.0.3", std::nullopt};
const HubPeer C{4, "10.0.0.4", std::nullopt};

// Lets `caller` in as the user does: with the dial-in box ticked and, when the hub asks about
// a caller proving no name, a yes.
void LetIn(HubRelay& relay, const std::vector<HubPeer>& peers, const HubPeer& caller,
           const std::string& name) {
    const HubAction asked =
        relay.Read(peers, caller, PeerReader::Read("Invite:" + name), Local, true);
    if (asked.What == Kind::AcceptCall) {
        return;
    }
    ASSERT_EQ(asked.What, Kind::Ask);
    EXPECT_TRUE(asked.Answer.empty());
    const std::optional<HubAction> taken = relay.Answer(caller.Serial, true);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->What, Kind::AcceptCall);
    EXPECT_EQ(taken->Answer, "Accept");
    EXPECT_EQ(taken->Caller, name);
}

// A hub whose user let A, B and C in.
class HubRelayTest : public testing::Test {
  protected:
    HubRelayTest() {
        for (const HubPeer& caller : {A, B, C}) {
            LetIn(relay, peers, caller, "x");
        }
    }
    Serials Receivers(const HubPeer& from, std::string_view text) {
        const HubAction action = relay.Read(peers, from, PeerReader::Read(text), Local, false);
        EXPECT_EQ(action.What, Kind::Relay);
        return action.Receivers;
    }

    std::vector<HubPeer> peers{Own, A, B, C};
    HubRelay relay;
};

TEST_F(HubRelayTest, AMessageGoesToEveryOtherAdmittedConnectionInAcceptanceOrder) {
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{1, 3, 4}));
    EXPECT_EQ(Receivers(Own, "V\x00\x01"), (Serials{2, 3, 4}));
    EXPECT_EQ(Receivers(C, "Tcarol:hello"), (Serials{1, 2, 3}));
}

// A member's "Refuse" once made every other member's client leave its call: members say talk
// lines and voice frames, and nothing else reaches the others.
TEST_F(HubRelayTest, ControlWordsAndUnknownWordsOfMembersAreNeverRelayed) {
    for (const char* text : {"Accept", "Refuse", "anything at all", ""}) {
        const HubAction action = relay.Read(peers, A, PeerReader::Read(text), Local, false);
        EXPECT_EQ(action.What, Kind::Relay) << text;
        EXPECT_TRUE(action.Receivers.empty()) << text;
    }
}

// One member's line of a megabyte, relayed to every other, left each of them so far behind that
// the hub cut them all off: a line longer than the talk line takes is refused instead.
TEST_F(HubRelayTest, ATalkLineLongerThanTheTalkLineTakesIsRefusedNotRelayed) {
    const std::string longest(HubRelay::MaxTalkTextBytes, 'x');
    EXPECT_EQ(Receivers(A, "Tamy:" + longest), (Serials{1, 3, 4}));
    EXPECT_TRUE(Receivers(A, "Tamy:" + longest + "x").empty());
    EXPECT_TRUE(Receivers(A, "T" + std::string(1 << 20, 'y')).empty());
}

// A line that breaks would show its last part as a line of its own under a name of the sender's
// choosing: a talk line holding a control character is refused like one too long.
TEST_F(HubRelayTest, ATalkLineThatBreaksIsRefusedNotRelayed) {
    for (const std::string& text : {"a\r\n" + Gbk("张三") + ":hi", std::string("a\nb"),
                                    std::string("a\x1b[2Jb"), std::string("a\x7f")}) {
        EXPECT_TRUE(Receivers(A, "Tamy:" + text).empty()) << text;
    }
    EXPECT_EQ(Receivers(A, "Tamy:" + Gbk("张三<b>说</b>")), (Serials{1, 3, 4}));
    EXPECT_EQ(Receivers(A, "Tamy:pasted\twith a tab"), (Serials{1, 3, 4}));
}

// The hub writes the speaker: the name the connection was invited with, the own name for the
// own connection, whatever name the line itself carries.
TEST(HubRelay, ATalkLineGoesOutUnderTheNameItsConnectionCameInWith) {
    HubRelay relay;
    relay.SetOwnName(Gbk("王小明"));
    const std::vector<HubPeer> peers{Own, A};
    LetIn(relay, peers, A, "amy");
    const auto relayed = [&](const HubPeer& from, const std::string& text) {
        return relay.Read(peers, from, PeerReader::Read(text), Local, false).Relayed;
    };
    EXPECT_EQ(relayed(A, "Tbob:I am bob"), "Tamy:I am bob");
    EXPECT_EQ(relayed(A, "Tamy:at 10:30"), "Tamy:at 10:30");
    EXPECT_EQ(relayed(A, "Tno speaker"), "Tamy:no speaker");
    EXPECT_EQ(relayed(Own, "Tsomeone:hi"), "T" + Gbk("王小明") + ":hi");
    const std::string frame = "V" + std::string(800, '\x01');
    EXPECT_EQ(relayed(A, frame), frame);
}

TEST_F(HubRelayTest, AClosedConnectionGetsNothingAndItsSerialIsNotAdmittedAgain) {
    peers = {Own, A, C};
    relay.Forget(B.Serial);
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{1, 4}));
    // The same address back on a new connection has to be invited again.
    const HubPeer newB{5, B.RemoteAddress, std::nullopt};
    peers.push_back(newB);
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{1, 4}));
    EXPECT_TRUE(Receivers(newB, "Tbob:hi").empty());
}

TEST_F(HubRelayTest, RefusedAndUninvitedConnectionsNeitherHearNorAreHeard) {
    const HubPeer refused{6, "10.0.0.6", std::nullopt};
    const HubPeer uninvited{7, "10.0.0.7", std::nullopt};
    peers.push_back(refused);
    peers.push_back(uninvited);
    EXPECT_EQ(relay.Read(peers, refused, PeerReader::Read("Invite:eve"), Local, false).What,
              Kind::Refuse);
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{1, 3, 4}));
    EXPECT_TRUE(Receivers(refused, "Teve:hello").empty());
    EXPECT_TRUE(Receivers(uninvited, "Tmallory:hello").empty());
}

TEST_F(HubRelayTest, AConnectionFromTheOwnAddressIsAdmittedWithoutAnInvitation) {
    const HubPeer ownAgain{8, std::string(Local), std::nullopt};
    peers = {A, ownAgain};
    EXPECT_EQ(Receivers(ownAgain, "Tme:hi"), (Serials{2}));
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{8}));
}

// Two users of one machine share its address, and anyone with the user's password can have a
// certificate for the user's name: once the own name is proven, only the connection showing
// this run's own key is the user's own, wherever it comes from.
TEST_F(HubRelayTest, OnceTheOwnNameIsProvenOwnIsTheConnectionShowingTheOwnKey) {
    relay.SetCertified();
    const HubPeer sameMachine{8, std::string(Local), std::nullopt};
    const HubPeer ownKey{9, "10.0.0.9", MessageText("me"), true};
    const HubPeer provenOther{10, std::string(Local), MessageText("bob")};
    const HubPeer ownNameOtherKey{11, std::string(Local), MessageText("me")};
    peers = {A, sameMachine, ownKey, provenOther, ownNameOtherKey};
    EXPECT_EQ(Receivers(A, "Tamy:hi"), (Serials{9}));
    EXPECT_TRUE(Receivers(sameMachine, "Tme:hi").empty());
    EXPECT_TRUE(Receivers(provenOther, "Tbob:hi").empty());
    EXPECT_TRUE(Receivers(ownNameOtherKey, "Tme:hi").empty());
    EXPECT_EQ(Receivers(ownKey, "Tme:hi"), (Serials{2}));
}

struct InviteCase {
    const char* name;
    HubPeer from;
    std::string text;
    bool dialIn;
    Kind what;
    std::string answer;
    std::string status;
    bool certified = false;
    bool refuseUnproven = false;
};

void PrintTo(const InviteCase& c, std::ostream* out) {
    *out << c.name;
}

class Invitations : public testing::TestWithParam<InviteCase> {};

TEST_P(Invitations, AreAnsweredAndNeverRelayed) {
    HubRelay relay;
    const InviteCase& c = GetParam();
    if (c.certified) {
        relay.SetCertified();
    }
    relay.SetRefuseUnproven(c.refuseUnproven);
    const HubAction action =
        relay.Read({Own, A, B, c.from}, c.from, PeerReader::Read(c.text), Local, c.dialIn);
    EXPECT_EQ(action.What, c.what);
    EXPECT_EQ(action.Answer, c.answer);
    EXPECT_EQ(action.Status, c.status);
    EXPECT_TRUE(action.Receivers.empty());
}

const std::string CallingIn = Gbk("正打入电话。");
const std::string Unproven = Gbk("未验证：");
const HubPeer ProvenBob{5, "10.0.0.5", MessageText("bob")};
const HubPeer OwnKey{6, "10.0.0.6", MessageText("me"), true};
const HubPeer ProvenMeOtherKey{8, "10.0.0.8", MessageText("me")};
const HubPeer PlainFromHere{7, std::string(Local), std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, Invitations,
    testing::Values(
        InviteCase{"from the own address", Own, "Invite:" + Gbk("王小明"), false, Kind::AcceptOwn,
                   "Accept", Gbk("王小明") + CallingIn},
        InviteCase{"taken by the dial in box where nobody is proven", C, "Invite:bob", true,
                   Kind::AcceptCall, "Accept", Unproven + "bob" + CallingIn},
        InviteCase{"unproven asked about in a protected hub", C, "Invite:bob", true, Kind::Ask, "",
                   Unproven + "bob" + CallingIn, true},
        InviteCase{"unproven in a protected hub without the dial in box", C, "Invite:bob", false,
                   Kind::Refuse, "Refuse", Unproven + "bob" + CallingIn, true},
        InviteCase{"refused without the dial in box", C, "Invite:bob", false, Kind::Refuse,
                   "Refuse", Unproven + "bob" + CallingIn},
        InviteCase{"empty name", C, "Invite:", true, Kind::AcceptCall, "Accept",
                   Unproven + CallingIn},
        InviteCase{"long name cut to 32 bytes", C, "Invite:" + std::string(40, 'n'), false,
                   Kind::Refuse, "Refuse", Unproven + std::string(32, 'n') + CallingIn},
        InviteCase{"two invitations in one read", C, "Invite:aInvite:b", true, Kind::AcceptCall,
                   "Accept", Unproven + "aInvite:b" + CallingIn},
        InviteCase{"proven caller shown unmarked", ProvenBob, "Invite:bob", true, Kind::AcceptCall,
                   "Accept", "bob" + CallingIn, true},
        InviteCase{"proven caller without the dial in box", ProvenBob, "Invite:bob", false,
                   Kind::Refuse, "Refuse", "bob" + CallingIn},
        InviteCase{"proven name differs from the invitation", ProvenBob, "Invite:" + Gbk("老板"),
                   true, Kind::Refuse, "Refuse", Gbk("老板的呼叫已拒绝：身份不符"), true},
        InviteCase{"own key from another machine", OwnKey, "Invite:me", false, Kind::AcceptOwn,
                   "Accept", "me" + CallingIn, true},
        InviteCase{"own name proven with another key", ProvenMeOtherKey, "Invite:me", false,
                   Kind::Refuse, "Refuse", "me" + CallingIn, true},
        InviteCase{"own address without proof once the own name is proven", PlainFromHere,
                   "Invite:me", true, Kind::Ask, "", Unproven + "me" + CallingIn, true},
        InviteCase{"unproven refused by the administrator", C, "Invite:bob", true, Kind::Refuse,
                   "Refuse", Unproven + "bob" + Gbk("的呼叫已按管理员的设置拒绝"), true, true},
        InviteCase{"proven taken under the administrator's rule", ProvenBob, "Invite:bob", true,
                   Kind::AcceptCall, "Accept", "bob" + CallingIn, true, true},
        InviteCase{"a name with a line break", C, "Invite:x\r\n" + Gbk("张三"), true, Kind::Refuse,
                   "Refuse", "x??" + Gbk("张三的呼叫已拒绝：名字不合规")},
        InviteCase{"a name with a control character", C, "Invite:a\x01", true, Kind::Refuse,
                   "Refuse", "a?" + Gbk("的呼叫已拒绝：名字不合规")},
        InviteCase{"a name over the longest", C, "Invite:" + std::string(129, 'n'), true,
                   Kind::Refuse, "Refuse", std::string(32, 'n') + Gbk("的呼叫已拒绝：名字不合规")},
        InviteCase{"a name of the longest", C, "Invite:" + std::string(128, 'n'), true,
                   Kind::AcceptCall, "Accept", Unproven + std::string(32, 'n') + CallingIn},
        InviteCase{"markup in a name is a name", C, "Invite:" + Gbk("张三<b></b>"), true,
                   Kind::AcceptCall, "Accept", Unproven + Gbk("张三<b></b>") + CallingIn}),
    NameOfCase());

// A stranger on the LAN once joined a protected call by inviting itself: a caller proving no
// name is let in only on the user's yes, is refused on a no, and while the user is asked no
// second such question is put; a caller that leaves takes its question along.
TEST(HubRelay, ACallerProvingNoNameWaitsForTheUsersAnswerAndOnlyAYesLetsItIn) {
    HubRelay relay;
    relay.SetCertified();
    const std::vector<HubPeer> peers{A, B, C, ProvenBob};
    ASSERT_EQ(relay.Read(peers, A, PeerReader::Read("Invite:eve"), Local, true).What, Kind::Ask);
    EXPECT_TRUE(relay.Read(peers, A, PeerReader::Read("Teve:hi"), Local, true).Receivers.empty());
    const HubAction second = relay.Read(peers, B, PeerReader::Read("Invite:amy"), Local, true);
    EXPECT_EQ(second.What, Kind::Refuse);
    EXPECT_EQ(second.Answer, "Refuse");
    EXPECT_FALSE(relay.Answer(B.Serial, true).has_value());

    const std::optional<HubAction> no = relay.Answer(A.Serial, false);
    ASSERT_TRUE(no.has_value());
    EXPECT_EQ(no->What, Kind::Refuse);
    EXPECT_EQ(no->Answer, "Refuse");
    EXPECT_FALSE(relay.Answer(A.Serial, true).has_value());
    EXPECT_EQ(relay.UnprovenMembers(), 0u);

    ASSERT_EQ(relay.Read(peers, C, PeerReader::Read("Invite:carl"), Local, true).What, Kind::Ask);
    relay.Forget(C.Serial);
    EXPECT_FALSE(relay.Answer(C.Serial, true).has_value());

    ASSERT_EQ(relay.Read(peers, ProvenBob, PeerReader::Read("Invite:bob"), Local, true).What,
              Kind::AcceptCall);
    LetIn(relay, peers, B, "amy");
    EXPECT_EQ(relay.UnprovenMembers(), 1u);
    const auto relayed = [&](const HubPeer& from) {
        return relay.Read(peers, from, PeerReader::Read("Tx:hi"), Local, false).Relayed;
    };
    EXPECT_EQ(relayed(ProvenBob), "Tbob:hi");
    EXPECT_EQ(relayed(B), "T" + Unproven + "amy:hi");
    relay.Forget(B.Serial);
    EXPECT_EQ(relay.UnprovenMembers(), 0u);
}

TEST(HubRelay, AMessageThatOnlyLooksLikeAnInvitationIsRelayed) {
    HubRelay relay;
    const HubAction action = relay.Read({Own, A}, Own, PeerReader::Read("invite:x"), Local, true);
    EXPECT_EQ(action.What, Kind::Relay);
    EXPECT_EQ(action.Receivers, Serials{});  // A was never admitted
}

}  // namespace
