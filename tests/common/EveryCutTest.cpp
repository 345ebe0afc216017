// What the network may make of a message of any of the three protocols: every cut is joined
// into the message as sent, and one read of it whole is taken at once exactly when its form
// shows its end. The tables are the protocols' own (RequestFormTest, ReplyFormTest,
// PeerFormTest).
#include <gtest/gtest.h>

#include "tests/support/Pieces.h"

namespace {

TEST_P(EveryCutOfAMessage, IsJoinedIntoTheMessageAsSent) {
    ExpectEveryCutJoinedAsSent(GetParam().Rule, GetParam().Message);
}

TEST_P(EveryCutOfAMessage, ArrivingWholeIsTakenAtOnceExactlyWhenItsFormIsWhole) {
    EXPECT_EQ(TakenAtOnce(GetParam().Rule, GetParam().Message), GetParam().AtOnce);
}

}  // namespace
