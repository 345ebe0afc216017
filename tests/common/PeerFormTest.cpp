// Messages on port 5555 as the network may cut them: hubs and chat connections join them back
// into exactly the message that was sent; voice frames and the hub's answers need no quiet time.
#include "common/PeerForm.h"

#include <gtest/gtest.h>

#include "common/PeerTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/Pieces.h"

namespace {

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

INSTANTIATE_TEST_SUITE_P(
    PeerMessages, EveryCutOfAMessage,
    testing::Values(CutCase{"accept", Rule, "Accept", true},
                    CutCase{"refuse", Rule, "Refuse", true},
                    CutCase{"invitation", Rule, PeerTexts::InviteMessage(Gbk("张三")), false},
                    CutCase{"talk line", Rule, PeerTexts::TalkLine(Gbk("张三"), Gbk("你好")),
                            false},
                    CutCase{"talk line of 4000 bytes", Rule, LongLine(4000), false},
                    CutCase{"voice frame", Rule, VoiceFrame('\x7f'), true},
                    CutCase{"voice frame that holds V bytes", Rule, VoiceFrame('V'), true}),
    NameOfCase());

// Frames that several speakers' relays put into one read, and a slow link then cut at its
// segments, come out one by one, each as it was captured.
TEST(PeerJoining, FramesThatCameTogetherAndWereCutAnywhereComeOutOneByOne) {
    const std::vector<std::string> frames = {VoiceFrame('a'), VoiceFrame('b'), VoiceFrame('c'),
                                             VoiceFrame('d')};
    const std::string together = frames[0] + frames[1] + frames[2] + frames[3];
    for (const std::size_t segment : {std::size_t{1448}, std::size_t{500}, std::size_t{1}}) {
        EXPECT_EQ(JoinReads(Rule, InPieces(together, segment)), frames) << segment;
    }
}

TEST(PeerJoining, AFrameAfterATalkLineWaitingForItsEndBeginsAMessageOfItsOwn) {
    const std::string line = PeerTexts::TalkLine("amy", "hi");
    EXPECT_EQ(JoinReads(Rule, {line, VoiceFrame('a'), VoiceFrame('b')}),
              (std::vector<std::string>{line, VoiceFrame('a'), VoiceFrame('b')}));
    EXPECT_EQ(JoinReads(Rule, {VoiceFrame('a') + line}),
              (std::vector<std::string>{VoiceFrame('a'), line}));
}

TEST(PeerJoining, BytesThatBeginNoPeerWordPassAtOnceSoTheNextFrameIsNotHeldBehindThem) {
    EXPECT_EQ(JoinReads(Rule, {"xyz", VoiceFrame('a')}),
              (std::vector<std::string>{"xyz", VoiceFrame('a')}));
    EXPECT_TRUE(TakenAtOnce(Rule, "xyz"));
    EXPECT_FALSE(TakenAtOnce(Rule, "Acc"));
    EXPECT_FALSE(TakenAtOnce(Rule, "Invi"));
}

}  // namespace
