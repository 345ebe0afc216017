// Messages on port 5555 as the network may cut them: hubs and chat connections join them back
// into exactly the message that was sent; voice frames and the hub's answers need no quiet time.
#include "client/PeerForm.h"

#include <gtest/gtest.h>

#include "common/PeerTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

struct PeerCase {
    std::string name;
    std::string message;
    bool atOnce;
};

void PrintTo(const PeerCase& c, std::ostream* out) {
    *out << c.name;
}

const JoinRule Rule = PeerJoinRule();

std::string VoiceFrame(char sample) {
    return "V" + std::string(PeerTexts::VoiceFrameBytes, sample);
}

std::string LongLine(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += Gbk("很长的一句话，") + "and some ASCII; ";
    }
    return PeerTexts::TalkLine(Gbk("张三"), text);
}

class EveryCutOfAPeerMessage : public testing::TestWithParam<PeerCase> {};

TEST_P(EveryCutOfAPeerMessage, IsJoinedIntoTheMessageAsSent) {
    const PeerCase& c = GetParam();
    for (const Delivery& delivery : EveryCut(c.message)) {
        EXPECT_EQ(JoinReads(Rule, delivery.Reads), std::vector<std::string>{c.message})
            << delivery.Cut;
    }
}

TEST_P(EveryCutOfAPeerMessage, ArrivingWholeIsTakenAtOnceExactlyWhenItsFormIsWhole) {
    EXPECT_EQ(TakenAtOnce(Rule, GetParam().message), GetParam().atOnce);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryCutOfAPeerMessage,
    testing::Values(PeerCase{"accept", "Accept", true}, PeerCase{"refuse", "Refuse", true},
                    PeerCase{"invitation", PeerTexts::InviteMessage(Gbk("张三")), false},
                    PeerCase{"talk line", PeerTexts::TalkLine(Gbk("张三"), Gbk("你好")), false},
                    PeerCase{"talk line of 4000 bytes", LongLine(4000), false},
                    PeerCase{"voice frame", VoiceFrame('\x7f'), true},
                    PeerCase{"voice frame that holds V bytes", VoiceFrame('V'), true}),
    NameOfCase());

TEST(PeerJoining, AFrameCutInTwoIsJoinedAndTwoFramesInOneReadStayOneBlock) {
    const std::string frames = VoiceFrame('a') + VoiceFrame('b') + VoiceFrame('c');
    // The first frame in two pieces; the second and third came together in one read, which
    // the design plays as one block.
    EXPECT_EQ(JoinReads(Rule, {frames.substr(0, 400), frames.substr(400, 401), frames.substr(801)}),
              (std::vector<std::string>{VoiceFrame('a'), VoiceFrame('b') + VoiceFrame('c')}));
}

TEST(PeerJoining, AFrameAndALineInOneReadStayOneMessageAsTheDesignTookThem) {
    const std::string both = VoiceFrame('a') + PeerTexts::TalkLine("amy", "hi");
    EXPECT_EQ(JoinReads(Rule, {both}), std::vector<std::string>{both});
}

TEST(PeerJoining, BytesThatBeginNoPeerWordPassAtOnceSoTheNextFrameIsNotHeldBehindThem) {
    EXPECT_EQ(JoinReads(Rule, {"xyz", VoiceFrame('a')}),
              (std::vector<std::string>{"xyz", VoiceFrame('a')}));
    EXPECT_TRUE(TakenAtOnce(Rule, "xyz"));
    EXPECT_FALSE(TakenAtOnce(Rule, "Acc"));
    EXPECT_FALSE(TakenAtOnce(Rule, "Invi"));
}

}  // namespace
