// The presence connection's requests go one at a time: the next only once the one before is
// answered or given up on.
#include "client/core/RequestQueue.h"

#include <gtest/gtest.h>

namespace {

// Send returns the text to put on the wire now, or nullopt when the request has to wait. Answered
// returns the next waiting request, in the order they were sent.
TEST(RequestQueue, TheFirstGoesAtOnceAndTheNextWaitsForItsAnswer) {
    RequestQueue queue;
    EXPECT_EQ(queue.Send("GetUsers:"), "GetUsers:");
    EXPECT_TRUE(queue.Unanswered());
    EXPECT_EQ(queue.Send("GetOnline:"), std::nullopt);
    EXPECT_EQ(queue.Send("PutMsg:bob"), std::nullopt);
    EXPECT_EQ(queue.Answered(), "GetOnline:");
    EXPECT_EQ(queue.Answered(), "PutMsg:bob");
    // Handing out PutMsg:bob made it the unanswered request, so one more answer is needed before
    // the queue is idle.
    EXPECT_TRUE(queue.Unanswered());
    EXPECT_EQ(queue.Answered(), std::nullopt);
    EXPECT_FALSE(queue.Unanswered());
    EXPECT_EQ(queue.Send("GetMsg:amy"), "GetMsg:amy");
}

// With false as the second argument the request goes out without becoming the unanswered one.
TEST(RequestQueue, ARequestWithoutAnswerKeepsNobodyWaiting) {
    RequestQueue queue;
    EXPECT_EQ(queue.Send("Logout:amy", false), "Logout:amy");
    EXPECT_FALSE(queue.Unanswered());
}

TEST(RequestQueue, ALostConnectionForgetsWhatWaitedAndTheUnansweredOne) {
    RequestQueue queue;
    queue.Send("GetUsers:");
    queue.Send("GetOnline:");
    queue.Clear();
    EXPECT_FALSE(queue.Unanswered());
    // GetOnline: was forgotten as well, so an answer now releases nothing.
    EXPECT_EQ(queue.Answered(), std::nullopt);
    EXPECT_EQ(queue.Send("GetUsers:"), "GetUsers:");
}

TEST(RequestQueue, DroppingWhatWaitsKeepsTheUnansweredOneSo) {
    RequestQueue queue;
    queue.Send("PutMsg:bob");
    queue.Send("GetOnline:");
    // Only GetOnline: goes; PutMsg:bob is already out and its answer is still to come.
    queue.DropWaiting();
    EXPECT_TRUE(queue.Unanswered());
    EXPECT_EQ(queue.Answered(), std::nullopt);
}

}  // namespace
