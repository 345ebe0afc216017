/*
 * Checks how the properties for a call's stream are made from those already set, by a table of
 * inputs and full results.
 */
#include <gtest/gtest.h>

#include "platform/SoundDevice.h"

namespace {

struct Case {
    const char* Current;
    const char* Asked;
};

class CallStreamProperties : public testing::TestWithParam<Case> {};

TEST_P(CallStreamProperties, AddThePhoneRoleAndTheEchoCancellerUnlessSetAlready) {
    EXPECT_EQ(Sound::CallStreamProperties(GetParam().Current), GetParam().Asked);
}

// Each key is judged by itself: "filter.want=none" keeps its value and gains only the role. What
// was set stays in front, and empty input gives no leading space.
INSTANTIATE_TEST_SUITE_P(
    Environment, CallStreamProperties,
    testing::Values(Case{"", "media.role=phone filter.want=echo-cancel"},
                    Case{"filter.want=none", "filter.want=none media.role=phone"},
                    Case{"media.role=music", "media.role=music filter.want=echo-cancel"},
                    Case{"application.name=x",
                         "application.name=x media.role=phone filter.want=echo-cancel"},
                    Case{"media.role=phone filter.want=echo-cancel",
                         "media.role=phone filter.want=echo-cancel"}));

}  // namespace
