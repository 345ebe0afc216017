// Files between two real sessions of one office, both certified by the real server's host:
// the sender's status line follows the transfer to its end, and the receiver is asked with
// the sender's proven name.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "tests/client/TwoSessions.h"
#include "tests/support/TempFolder.h"

namespace {

// Both online, bob taking every offer into a folder of the test's own.
class FileSessionTest : public TwoSessions {
  protected:
    FileSessionTest() {
        StartBoth();
        WriteWholeFile(from.File("plan.txt"), "the plan");
        bob->Files().SetFolder(downloads.Path());
        bobView.fileAnswer = true;
    }

    TempFolder from;
    TempFolder downloads;
};

TEST_F(FileSessionTest, AFileGoesToTheUserCalledWhoIsAskedWithTheSendersProvenName) {
    amy->SendFiles(Gbk("bob"), BobAddress, {from.File("plan.txt")});
    EXPECT_TRUE(WaitForStatus(amyView, QStringLiteral("bob已收到全部1个文件")));
    ASSERT_EQ(bobView.fileQuestions.size(), 1);
    EXPECT_TRUE(bobView.fileQuestions[0].startsWith(QStringLiteral("amy 要发送给你 1 个文件")))
        << bobView.fileQuestions[0].toStdString();
    EXPECT_EQ(ReadWholeFile(downloads.File("plan.txt")), "the plan");
    EXPECT_TRUE(WaitForStatus(bobView, QStringLiteral("已收到amy的1个文件，保存在 ") +
                                           QString::fromStdString(downloads.Path())));
}

TEST_F(FileSessionTest, SendingToAUserWhoseHubProvesAnotherNameSendsNothing) {
    // Bob's address, but amy believes it is mallory's.
    amy->SendFiles(Gbk("mallory"), BobAddress, {from.File("plan.txt")});
    EXPECT_TRUE(WaitForStatus(
        amyView,
        QStringLiteral("发送给mallory的文件未完成：对方证明的身份与收件人不符，文件未发送")));
    EXPECT_TRUE(bobView.fileQuestions.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(downloads.File("plan.txt")));
}

}  // namespace
