// Files between two real sessions of one office, both certified by the real server's host:
// the sender's status line follows the transfer to its end, and the receiver is asked with
// the sender's proven name.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/core/FileTexts.h"
#include "common/FileFrames.h"
#include "tests/client/TwoSessions.h"
#include "tests/support/FileFrameStream.h"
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

namespace {

TEST_F(FileSessionTest, AFloodOfOffersAsksFourQuestionsAtMostAndDeclinesTheRestUnasked) {
    // To amy's hub (the one on 127.0.0.1), whose user answers nothing yet.
    FileFrames::FileOffer offer;
    offer.Files = {{"x.txt", 1}};
    std::vector<std::unique_ptr<LoopbackClient>> senders;
    for (int i = 0; i < 6; ++i) {
        offer.Id.fill(static_cast<std::uint8_t>(i));
        senders.push_back(std::make_unique<LoopbackClient>(hubPort, "127.0.0.5"));
        senders.back()->Send(
            FileFrames::Encode(FileFrames::Kind::Offer, FileFrames::EncodeOffer(offer)));
    }
    std::vector<std::string> answers(senders.size());
    const auto declined = [&] {
        int count = 0;
        for (std::size_t i = 0; i < senders.size(); ++i) {
            answers[i] += senders[i]->ReceiveFor(5);
            for (const FileFrames::Frame& frame : FramesOf(answers[i])) {
                count += frame.FrameKind == FileFrames::Kind::Decline &&
                                 frame.Payload == FileTexts::TooManyOffers
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return declined() == 2; }, 10000));
    EXPECT_EQ(static_cast<std::size_t>(amyView.fileQuestions.size()), FileTransfers::MaxQuestions);
}

}  // namespace
