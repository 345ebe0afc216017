/*
 * Checks that SingleInstance admits one holder per window class at a time, with XDG_RUNTIME_DIR
 * pointed at a temporary folder for each test.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

class SingleInstanceTest : public testing::Test {
  protected:
    SingleInstanceTest() : saved_(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", folder_.Path().c_str());
    }
    ~SingleInstanceTest() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    TempFolder folder_;
    QByteArray saved_;
};

TEST_F(SingleInstanceTest, ASecondCopyOfTheSameWindowClassIsRefusedWhileTheFirstLives) {
    auto first = std::make_unique<SingleInstance>(QStringLiteral("TfrmKelvamS"));
    EXPECT_TRUE(first->IsFirst());
    // This temporary and the next die at the end of their statements, so only first still holds
    // its class when it is reset.
    EXPECT_FALSE(SingleInstance(QStringLiteral("TfrmKelvamS")).IsFirst());
    EXPECT_TRUE(SingleInstance(QStringLiteral("TfrmKelvamC")).IsFirst());
    first.reset();
    EXPECT_TRUE(SingleInstance(QStringLiteral("TfrmKelvamS")).IsFirst());
}

}  // namespace
