/*
 * Compares the peer messages with literal bytes, so a changed prefix, word or colon shows up. A
 * talk line keeps its colon even when its text is empty.
 */
#include "common/PeerTexts.h"

#include <gtest/gtest.h>

#include "tests/support/Gbk.h"

namespace {

TEST(PeerTexts, BuildTheInvitationAndTheTalkLineByteForByte) {
    EXPECT_EQ(PeerTexts::InviteMessage(Gbk("张三")), "Invite:" + Gbk("张三"));
    EXPECT_EQ(PeerTexts::TalkLine(Gbk("张三"), Gbk("你好")), "T" + Gbk("张三") + ":" + Gbk("你好"));
    EXPECT_EQ(PeerTexts::TalkLine("bob", ""), "Tbob:");
    EXPECT_EQ(PeerTexts::Accept, "Accept");
    EXPECT_EQ(PeerTexts::Refuse, "Refuse");
    EXPECT_EQ(PeerTexts::Voice, "V");
}

}  // namespace
