// Files between two real sessions of one office, both certified by the real server's host:
// the sender's status line follows the transfer to its end, and the receiver is asked with
// the sender's proven name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "client/core/FileTexts.h"
#include "client/core/HistoryStore.h"
#include "client/windows/Transfers.h"
#include "common/FileFrames.h"
#include "common/HexText.h"
#include "common/Sha256.h"
#include "platform/HostSetting.h"
#include "tests/client/TwoSessions.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/TempFolder.h"

namespace {

// Both online, bob taking every offer into a folder of the test's own.
class FileSessionTest : public TwoSessions {
  protected:
    // StartBoth comes first because the lines after it already use bob's session. The answer set
    // on his view stands until a test resets it.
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
    // Asserted and not just expected, because the next check indexes into the list.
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
    // Checked after the sender's status has come, when the attempt is over: the name is compared
    // before any offer goes out, so bob's view never hears of it.
    EXPECT_TRUE(bobView.fileQuestions.isEmpty());
    EXPECT_FALSE(std::filesystem::exists(downloads.File("plan.txt")));
}

}  // namespace

namespace {

// A file's name is the sender's: the question shows it as sent, one line, a bidirectional
// control that would turn "photo.exe" into "photogpj.exe" reading backwards marked instead.
TEST_F(FileSessionTest, AQuestionShowsTheOfferedNamesAsSentWithNothingTurnedAround) {
    FileFrames::FileOffer offer;
    offer.Id.fill(0x42);
    offer.Files = {{"photo\u202Egpj.exe", 1}, {"<b>粗</b>.txt", 1}};
    LoopbackClient sender(hubPort, "127.0.0.5");
    sender.Send(FileFrames::Encode(FileFrames::Kind::Offer, FileFrames::EncodeOffer(offer)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return amyView.fileQuestions.size() == 1; }, 10000));
    const QString question = amyView.fileQuestions[0];
    EXPECT_TRUE(question.contains(QStringLiteral("photo\uFFFDgpj.exe"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("<b>粗</b>.txt"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QChar(0x202E)));
    EXPECT_TRUE(question.startsWith(QStringLiteral("未验证：127.0.0.5 要发送给你 2 个文件")))
        << question.toStdString();
}

TEST_F(FileSessionTest, AFloodOfOffersAsksFourQuestionsAtMostAndDeclinesTheRestUnasked) {
    // To amy's hub (the one on 127.0.0.1), whose user answers nothing yet.
    FileFrames::FileOffer offer;
    offer.Files = {{"x.txt", 1}};
    std::vector<std::unique_ptr<LoopbackClient>> senders;
    for (int i = 0; i < 6; ++i) {
        // Each offer gets an id of its own, 0 to 5 repeated over all its bytes, so none can be
        // declined as a transfer already under way.
        offer.Id.fill(static_cast<std::uint8_t>(i));
        // The clients are kept in the list so that their connections stay open; a sender that left
        // would take its question along.
        senders.push_back(std::make_unique<LoopbackClient>(hubPort, "127.0.0.5"));
        senders.back()->Send(
            FileFrames::Encode(FileFrames::Kind::Offer, FileFrames::EncodeOffer(offer)));
    }
    std::vector<std::string> answers(senders.size());
    const auto declined = [&] {
        int count = 0;
        for (std::size_t i = 0; i < senders.size(); ++i) {
            // A frame can arrive in parts, so the bytes are gathered per sender and read from
            // their beginning each time. The count starts at zero on every call, so no decline is
            // counted twice.
            answers[i] += senders[i]->ReceiveFor(5);
            for (const FileFrames::Frame& frame : FramesOf(answers[i])) {
                // The text must match as well, since an offer can be declined for other reasons.
                count += frame.FrameKind == FileFrames::Kind::Decline &&
                                 frame.Payload == FileTexts::TooManyOffers
                             ? 1
                             : 0;
            }
        }
        return count;
    };
    // Six offers less the four that may be asked about leave two to decline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return declined() == 2; }, 10000));
    EXPECT_EQ(static_cast<std::size_t>(amyView.fileQuestions.size()), FileTransfers::MaxQuestions);
}

}  // namespace

namespace {

// A transfer large enough to be stopped midway, seen through both users' rows.
class FileResumeTest : public FileSessionTest {
  protected:
    // With 64 MiB in all and a stop after 8, some 56 MiB are still to go, which gives the cancel
    // time to take effect before the transfer ends.
    static constexpr std::uint64_t Size = 64ull * 1024 * 1024;
    static constexpr std::uint64_t StopAfter = 8ull * 1024 * 1024;

    FileResumeTest() {
        std::string content(Size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            // The bytes follow from their position alone, so each run sends the same film.
            // Position 0 gives 0; position 1 gives 2654435761 >> 13 = 324027, whose low byte is
            // 0xBB.
            content[i] = static_cast<char>((i * 2654435761u) >> 13);
        }
        WriteWholeFile(from.File("film.bin"), content);
    }

    // The only row of `session`'s transfers.
    static const FileTransfers::Row& RowOf(ClientSession& session) {
        // A failed expectation is noted but does not stop the function, so a caller must know that
        // there is a row before begin() is read.
        EXPECT_EQ(session.Files().Rows().size(), 1u);
        return session.Files().Rows().begin()->second;
    }
    static std::uint64_t IdOf(ClientSession& session) {
        return session.Files().Rows().begin()->first;
    }
    // Sends the film and waits until bob holds some of it.
    void SendUntilUnderWay() {
        amy->SendFiles(Gbk("bob"), BobAddress, {from.File("film.bin")});
        // Bob's count is the one that matters, as amy's could include bytes still on their way.
        // The check for an empty list must come first, because his row appears only with the
        // offer. A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !bob->Files().Rows().empty() && RowOf(*bob).Done >= StopAfter; }, 20000));
    }
    bool Stopped(ClientSession& session) {
        // qWaitFor keeps the event loop running, so both sessions go on working while the test
        // waits.
        return QTest::qWaitFor([&] { return RowOf(session).Now == FileTransfers::State::Stopped; },
                               10000);
    }
    bool Finished(ClientSession& session) {
        return QTest::qWaitFor([&] { return RowOf(session).Now == FileTransfers::State::Finished; },
                               30000);
    }
    // Bytes of the film the part file held when the transfer stopped, in whole pieces.
    std::uint64_t WholePiecesHeld() {
        std::uint64_t held = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(downloads.File(".kelvam-parts"))) {
            if (entry.is_regular_file()) {
                held += entry.file_size();
            }
        }
        // Dividing and multiplying back rounds down to whole pieces: two and a half pieces on disk
        // count as two. The sum takes in every regular file below the folder, so it fits only
        // while a single transfer has parts there.
        return held / FileFrames::PieceBytes * FileFrames::PieceBytes;
    }
};

TEST_F(FileResumeTest, TheReceiverStopsAndGoesOnAndWhatItHeldIsNotSentAgain) {
    TfrmTransfers window(bob->Files());
    SendUntilUnderWay();
    // The buttons act on the chosen row, so one must be chosen before their state means anything.
    window.Choose(IdOf(*bob));
    ASSERT_TRUE(window.CancelBtn->isEnabled());
    EXPECT_FALSE(window.ResumeBtn->isEnabled());
    QTest::mouseClick(window.CancelBtn, Qt::LeftButton);
    ASSERT_TRUE(Stopped(*bob));
    // Amy's program learns of the stop over the connection, so her row is waited for separately.
    ASSERT_TRUE(Stopped(*amy));
    // The side that cancelled and the side that was told of it show different reasons.
    EXPECT_EQ(RowOf(*bob).Reason, QStringLiteral("已取消传输"));
    EXPECT_EQ(RowOf(*amy).Reason, QStringLiteral("对方取消了传输"));
    // Measured after both have stopped and before the resume, which would add to the part file.
    const std::uint64_t held = WholePiecesHeld();
    // With nothing held, the later comparisons with Resumed would hold even if everything were
    // sent again.
    ASSERT_GT(held, 0u);
    EXPECT_EQ(window.GridTransfers->item(0, TfrmTransfers::StateColumn)->text(),
              QStringLiteral("已取消传输"));
    ASSERT_TRUE(window.ResumeBtn->isEnabled());
    EXPECT_FALSE(window.CancelBtn->isEnabled());

    // Bob asks amy's program for the rest, and takes it without being asked again.
    QTest::mouseClick(window.ResumeBtn, Qt::LeftButton);
    ASSERT_TRUE(Finished(*bob));
    ASSERT_TRUE(Finished(*amy));
    EXPECT_EQ(bobView.fileQuestions.size(), 1);
    EXPECT_EQ(RowOf(*amy).Resumed, held);
    EXPECT_EQ(RowOf(*bob).Resumed, held);
    EXPECT_EQ(ReadWholeFile(downloads.File("film.bin")), ReadWholeFile(from.File("film.bin")));
    // Going on reuses amy's row and does not add another.
    EXPECT_EQ(amy->Files().Rows().size(), 1u);
}

TEST_F(FileResumeTest, TheSenderStopsAndOffersItAgainAndTheReceiverIsAskedAnew) {
    SendUntilUnderWay();
    amy->Files().Cancel(IdOf(*amy));
    ASSERT_TRUE(Stopped(*amy));
    ASSERT_TRUE(Stopped(*bob));
    EXPECT_EQ(RowOf(*amy).Reason, QStringLiteral("已取消传输"));
    EXPECT_EQ(RowOf(*bob).Reason, QStringLiteral("对方取消了传输"));
    // Taken before Resume for the same reason as in the receiver's test: afterwards the part file
    // grows and no longer tells what was held.
    const std::uint64_t held = WholePiecesHeld();

    amy->Files().Resume(IdOf(*amy));
    ASSERT_TRUE(Finished(*amy));
    // A new offer to bob, asked about like any other: a second row there.
    ASSERT_EQ(bobView.fileQuestions.size(), 2);
    // Bob has two rows now, so RowOf, which expects one, cannot serve; the last row has the
    // highest id and belongs to the new offer.
    EXPECT_EQ(bob->Files().Rows().rbegin()->second.Now, FileTransfers::State::Finished);
    // Although bob was asked anew, the part he held from the first offer still counts.
    EXPECT_EQ(RowOf(*amy).Resumed, held);
    EXPECT_EQ(ReadWholeFile(downloads.File("film.bin")), ReadWholeFile(from.File("film.bin")));
}

TEST_F(FileSessionTest, ASenderThatStopsWhileItsOfferIsAskedAboutTakesTheQuestionAlong) {
    // Without a ready answer, the question stays open until the test answers it through
    // fileAnswers.
    bobView.fileAnswer.reset();
    amy->SendFiles(Gbk("bob"), BobAddress, {from.File("plan.txt")});
    // The cancel must wait until bob is being asked, or there would be no question to withdraw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.fileQuestions.size() == 1; }, 10000));
    const std::uint64_t sent = amy->Files().Rows().begin()->first;
    ASSERT_TRUE(amy->Files().Cancellable(sent));
    amy->Files().Cancel(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobView.fileOffersWithdrawn == 1; }, 10000));
    // Kept by reference, so the check after the late answer sees the row's state at that time.
    const FileTransfers::Row& row = bob->Files().Rows().begin()->second;
    EXPECT_EQ(row.Now, FileTransfers::State::Stopped);
    // Nothing was said yes to: there is nothing for bob to go on with.
    EXPECT_FALSE(bob->Files().Resumable(bob->Files().Rows().begin()->first));
    // The late answer changes nothing.
    bobView.fileAnswers.front()(true);
    EXPECT_EQ(row.Now, FileTransfers::State::Stopped);
    EXPECT_FALSE(std::filesystem::exists(downloads.File("plan.txt")));
}

}  // namespace

namespace {

TEST_F(FileSessionTest, TheTransfersWindowShowsAFinishedTransferAndOpensItsFolder) {
    TfrmTransfers window(bob->Files());
    QStringList opened;
    // Recording the folder in place of opening it keeps the desktop's file manager out of the
    // test.
    window.OpenFolder = [&](const QString& folder) { opened << folder; };
    amy->SendFiles(Gbk("bob"), BobAddress, {from.File("plan.txt")});
    ASSERT_TRUE(WaitForStatus(bobView, QStringLiteral("已收到amy的1个文件，保存在 ") +
                                           QString::fromStdString(downloads.Path())));
    QTableWidget* grid = window.GridTransfers;
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->item(0, TfrmTransfers::PeerColumn)->text(), QStringLiteral("来自 amy"));
    EXPECT_EQ(grid->item(0, TfrmTransfers::NamesColumn)->text(), QStringLiteral("plan.txt"));
    // "the plan" is 8 bytes long, so all 8 of 8 have arrived.
    EXPECT_EQ(grid->item(0, TfrmTransfers::ProgressColumn)->text(),
              QStringLiteral("8 字节 / 8 字节（100%）"));
    EXPECT_EQ(grid->item(0, TfrmTransfers::StateColumn)->text(), QStringLiteral("已收到"));

    // The window is shown before the cell's place is asked for, so that the grid has been laid out
    // when the clicks are aimed.
    window.show();
    const QRect cell = grid->visualItemRect(grid->item(0, TfrmTransfers::NamesColumn));
    // The cells are drawn on the grid's viewport, and visualItemRect gives coordinates within it,
    // so the clicks go there and not to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // A finished transfer can be neither stopped nor gone on with, even when its row is chosen.
    EXPECT_FALSE(window.CancelBtn->isEnabled());
    EXPECT_FALSE(window.ResumeBtn->isEnabled());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Exactly one entry: the single click before must not have opened anything.
    EXPECT_EQ(opened, QStringList{QString::fromStdString(downloads.Path())});
}

TEST_F(FileSessionTest, ADownloadFolderPickedInTheWindowTakesTheNextFilesAndIsKept) {
    TfrmTransfers window(bob->Files());
    TempFolder elsewhere;
    // Answers in place of a folder dialog, which would wait for a user.
    window.PickFolder = [&] { return QString::fromStdString(elsewhere.Path()); };
    QTest::mouseClick(window.FolderBtn, Qt::LeftButton);
    EXPECT_EQ(window.LabelFolder->text(),
              QStringLiteral("下载文件夹：") + QString::fromStdString(elsewhere.Path()));
    // The choice must also reach the stored setting, or it would be lost with this session.
    EXPECT_EQ(HostSetting::DownloadFolder(), elsewhere.Path());
    amy->SendFiles(Gbk("bob"), BobAddress, {from.File("plan.txt")});
    ASSERT_TRUE(WaitForStatus(amyView, QStringLiteral("bob已收到全部1个文件")));
    EXPECT_EQ(ReadWholeFile(elsewhere.File("plan.txt")), "the plan");
    // The folder set by the fixture no longer takes anything once another is picked.
    EXPECT_FALSE(std::filesystem::exists(downloads.File("plan.txt")));
}

}  // namespace

namespace {

// What the search of `session`'s history finds for `needle`.
std::vector<HistoryEntry> Found(ClientSession& session, const std::string& needle) {
    // Entries may still be waiting to be written, so they are flushed before a second store opens
    // the same file.
    session.History().Flush();
    HistoryStore store(session.History().FileName());
    // The limit of 10 leaves room for an entry kept twice to show up in the count.
    return store.Search(needle, 10);
}

TEST_F(FileSessionTest, EachFileSentOrReceivedIsKeptInTheHistoryAndFoundByItsName) {
    amy->SendFiles(Gbk("bob"), BobAddress, {from.File("plan.txt")});
    ASSERT_TRUE(WaitForStatus(amyView, QStringLiteral("bob已收到全部1个文件")));
    Sha256 hash;
    // The hash is taken over the file's content alone, without its name, and both sides must
    // arrive at the same one.
    hash.Add("the plan");
    const std::string hex = HexText(hash.Finish());
    // Who is amy on both sides, as she sent the file, while Peer is the other user as seen from
    // each session. The texts differ in their verb and in the path: where the file was sent from,
    // or where it was saved.
    const struct {
        ClientSession* Session;
        std::string Peer;
        std::string Who;
        std::string Text;
    } sides[] = {
        {amy.get(), "bob", "amy",
         "发送 plan.txt（8 字节）SHA-256 " + hex + " 发自 " + from.File("plan.txt")},
        {bob.get(), "amy", "amy",
         "收到 plan.txt（8 字节）SHA-256 " + hex + " 保存在 " + downloads.File("plan.txt")},
    };
    for (const auto& side : sides) {
        const std::vector<HistoryEntry> found = Found(*side.Session, "plan");
        // The search must give one entry per side; the assertion also guards the reads of found[0]
        // below and names the sender when it fails.
        ASSERT_EQ(found.size(), 1u) << side.Who;
        EXPECT_EQ(found[0].What, HistoryEntry::Kind::File);
        EXPECT_EQ(found[0].Peer, side.Peer);
        EXPECT_EQ(found[0].Who, side.Who);
        EXPECT_TRUE(found[0].Proven);
        EXPECT_EQ(found[0].Text, side.Text);
    }
}

}  // namespace
