#include <gtest/gtest.h>

#include "platform/SoundDevice.h"

namespace {

struct Case {
    const char* Current;
    const char* Asked;
};

class CallStreamProperties : public testing::TestWithParam<Case> {};

TEST_P(CallStreamProperties, AddThePhoneRoleUnlessARoleIsSetAlready) {
    EXPECT_EQ(Sound::CallStreamProperties(GetParam().Current), GetParam().Asked);
}

INSTANTIATE_TEST_SUITE_P(Environment, CallStreamProperties,
                         testing::Values(Case{"", "media.role=phone"},
                                         Case{"filter.want=echo-cancel",
                                              "filter.want=echo-cancel media.role=phone"},
                                         Case{"media.role=music", "media.role=music"},
                                         Case{"application.name=x media.role=phone",
                                              "application.name=x media.role=phone"}));

}  // namespace
