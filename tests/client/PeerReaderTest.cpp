// Every peer word read into what it says, as the hub and the chat connection act on it.
#include "client/core/PeerReader.h"

#include <gtest/gtest.h>

#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"

namespace {

using Kind = PeerMessage::Kind;

struct ReadCase {
    std::string name;
    std::string message;
    Kind kind;
    std::string readName;
    std::string text;
    std::string line;
};

class EveryPeerWord : public testing::TestWithParam<ReadCase> {};

TEST_P(EveryPeerWord, IsReadIntoItsKindAndParts) {
    const ReadCase& c = GetParam();
    const PeerMessage read = PeerReader::Read(c.message);
    EXPECT_EQ(read.What, c.kind);
    EXPECT_EQ(read.Name, c.readName);
    EXPECT_EQ(read.Text, c.text);
    EXPECT_EQ(read.Line, c.line);
}

// A talk line's speaker ends at its first ':', so a text may hold colons of its own; a line
// without one names nobody and is shown whole. The words are told by their first bytes only.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryPeerWord,
    testing::Values(
        ReadCase{"invitation", "Invite:" + Gbk("张三"), Kind::Invitation, Gbk("张三"), "", ""},
        ReadCase{"invitation without a name", "Invite:", Kind::Invitation, "", "", ""},
        ReadCase{"accept", "Accept", Kind::Accept, "", "", ""},
        ReadCase{"accept with more after it", "Accepted", Kind::Accept, "", "", ""},
        ReadCase{"refuse", "Refuse", Kind::Refuse, "", "", ""},
        ReadCase{"talk line", "T" + Gbk("张三:你好"), Kind::TalkLine, Gbk("张三"), Gbk("你好"),
                 Gbk("张三:你好")},
        ReadCase{"talk line with colons in the text", "Tamy:at 10:30", Kind::TalkLine, "amy",
                 "at 10:30", "amy:at 10:30"},
        ReadCase{"talk line naming nobody", "Thello", Kind::TalkLine, "", "hello", "hello"},
        ReadCase{"empty talk line", "Tamy:", Kind::TalkLine, "amy", "", "amy:"},
        ReadCase{"voice frame", std::string("V\x00\x01\xFF", 4), Kind::VoiceFrame, "",
                 std::string("\x00\x01\xFF", 3), ""},
        ReadCase{"lower case invitation", "invite:x", Kind::Other, "", "", ""},
        ReadCase{"unknown word", "Hello", Kind::Other, "", "", ""},
        ReadCase{"nothing", "", Kind::Other, "", "", ""}),
    NameOfCase());

}  // namespace
