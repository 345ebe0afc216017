// Files between two users over real loopback sockets: a hub with its file receiver, a sender
// connecting to it, both certified by one server's key (made in a temporary folder) or in the
// clear, and stand-ins for hubs that prove another name or take no files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <memory>

#include "client/core/FileTexts.h"
#include "client/session/FileReceiver.h"
#include "client/session/FileSender.h"
#include "client/session/Hub.h"
#include "common/PeerForm.h"
#include "platform/PeerIdentity.h"
#include "platform/TcpListener.h"
#include "platform/TlsIdentity.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr auto Receiver = "127.0.0.1";

class FileTransferTest : public testing::Test {
  protected:
    FileTransferTest() {
        fs::create_directories(from.File("照片/2026"));
        WriteWholeFile(from.File("照片/2026/a.jpg"), PatternedContent(3 * 1024 * 1024, 'a'));
        WriteWholeFile(from.File("照片/说明.txt"), "readme");
        WriteWholeFile(from.File("big.bin"), big);
    }

    PeerIdentity CertifiedAs(const std::string& name) {
        PeerIdentity identity;
        EXPECT_TRUE(identity.Certify(server.SignPeer(name, identity.PublicKeyPem()).toStdString()));
        return identity;
    }

    // The receiving user's hub, certified as amy unless `certified` is false.
    void OpenHub(bool certified = true, bool refuseUnproven = false, TransferLimits limits = {}) {
        receiver.reset();  // before the hub it hangs on
        hub = std::make_unique<Hub>(0, Receiver, refuseUnproven);
        if (certified) {
            hub->Certified(amy.Key(), amy.HubConfiguration(), server.Certificate());
        }
        hub->Open(false);
        receiver = std::make_unique<FileReceiver>(*hub, limits, refuseUnproven);
        receiver->SetFolder(to.Path());
        receiver->OnOffer = [this](const FileReceiver::Offered& offered) {
            offers.push_back(offered);
            if (answer) {
                receiver->Answer(offered.Serial, *answer);
            }
        };
        receiver->OnEnded = [this](std::uint64_t, const std::optional<MessageText>& reason) {
            receiverEnded = true;
            receiverReason = reason;
        };
    }

    // Bob sends what he picked to the hub, expecting it to prove `expects`.
    void Send(std::vector<fs::path> picked, const std::string& expects = "amy",
              bool certified = true, std::uint16_t port = 0) {
        auto sources = std::get<std::vector<FileSending::Source>>(FileSending::Gather(picked));
        sender = std::make_unique<FileSender>(std::move(sources), FileFrames::TransferId{9},
                                              port != 0 ? port : hub->Port());
        sender->SetPace(senderPace);
        if (certified) {
            sender->Certified(bob.Certificate(), bob.Key(), server.Certificate());
        }
        sender->OnEnded = [this](const std::optional<MessageText>& reason) {
            senderEnded = true;
            senderReason = reason;
        };
        sender->Open(Receiver, expects);
    }

    bool SenderEnds(int ms = 20000) {
        return QTest::qWaitFor([&] { return senderEnded; }, ms);
    }

    TempFolder keys;
    TempFolder from;
    TempFolder to;
    const TlsIdentity server = TlsIdentity::LoadOrMake(keys.Path());
    const PeerIdentity amy = CertifiedAs("amy");
    const PeerIdentity bob = CertifiedAs("bob");
    const std::string big = PatternedContent(9 * 1024 * 1024 + 77, 'b');
    std::unique_ptr<Hub> hub;
    std::unique_ptr<FileReceiver> receiver;
    std::unique_ptr<FileSender> sender;
    FilePace* senderPace = nullptr;
    std::optional<bool> answer = true;
    std::vector<FileReceiver::Offered> offers;
    bool senderEnded = false;
    bool receiverEnded = false;
    std::optional<MessageText> senderReason;
    std::optional<MessageText> receiverReason;
};

TEST_F(FileTransferTest, AFolderAndAFileGoInsideTlsAndTheReceiverSeesTheSendersProvenName) {
    OpenHub();
    Send({from.File("照片"), from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, std::nullopt);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].ProvenName, MessageText("bob"));
    EXPECT_EQ(offers[0].Offer.Files.size(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiverEnded; }, 5000));
    EXPECT_EQ(receiverReason, std::nullopt);
    EXPECT_EQ(ReadWholeFile(to.File("照片/2026/a.jpg")), PatternedContent(3 * 1024 * 1024, 'a'));
    EXPECT_EQ(ReadWholeFile(to.File("照片/说明.txt")), "readme");
    EXPECT_EQ(ReadWholeFile(to.File("big.bin")), big);
}

// A pace on either side holds the whole transfer to its rate, and every byte still arrives.
class PacedTransferTest : public FileTransferTest, public testing::WithParamInterface<bool> {};

TEST_P(PacedTransferTest, AFileKeepsToThePaceOfTheSideThatHasOne) {
    constexpr std::uint64_t Rate = 4000000;
    FilePace pace;
    pace.SetRate(Rate);
    OpenHub();
    if (GetParam()) {
        senderPace = &pace;
    } else {
        receiver->SetPace(&pace);
    }
    QElapsedTimer clock;
    clock.start();
    Send({from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, std::nullopt);
    // The last read (or frame) is paid for only after it went, and a burst goes ahead.
    const std::uint64_t ahead = Rate * FilePace::BurstMs / 1000 + TcpListener::RawReadBufferBytes;
    const auto leastMs = static_cast<qint64>((big.size() - ahead) * 1000 / Rate);
    EXPECT_GE(clock.elapsed(), leastMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiverEnded; }, 5000));
    EXPECT_EQ(ReadWholeFile(to.File("big.bin")), big);
}

INSTANTIATE_TEST_SUITE_P(SenderOrReceiver, PacedTransferTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& side) {
                             return side.param ? "PacedSender" : "PacedReceiver";
                         });

TEST_F(FileTransferTest, AHubProvingAnotherNameGetsNoOfferAndTheSenderIsTold) {
    OpenHub();
    Send({from.File("big.bin")}, "carol");
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, MessageText(FileTexts::NotTheOneCalled));
    EXPECT_TRUE(offers.empty());
}

TEST_F(FileTransferTest, ADeclinedOfferEndsWithTheReceiversWordAndNothingWritten) {
    answer = false;
    OpenHub();
    Send({from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, MessageText(FileTexts::Declined));
    EXPECT_FALSE(fs::exists(to.File("big.bin")));
}

TEST_F(FileTransferTest, TheAdministratorsLimitsRefuseBeforeTheUserIsAsked) {
    TransferLimits limits;
    limits.MaxFileBytes = 1024 * 1024;
    OpenHub(true, false, limits);
    Send({from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, MessageText(FileTexts::TooLarge));
    EXPECT_TRUE(offers.empty());
}

TEST_F(FileTransferTest, AnUnprovenSendersOfferIsMarkedOrRefusedWhereTheAdministratorSaysSo) {
    // Nobody certified: the offer comes, its sender unproven.
    answer.reset();
    OpenHub(false);
    Send({from.File("big.bin")}, "amy", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offers.empty(); }, 5000));
    EXPECT_EQ(offers[0].ProvenName, std::nullopt);
    receiver->Answer(offers[0].Serial, true);
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, std::nullopt);

    senderEnded = false;
    offers.clear();
    OpenHub(false, true);
    Send({from.File("big.bin")}, "amy", false);
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, MessageText(FileTexts::UnprovenRefused));
    EXPECT_TRUE(offers.empty());
}

TEST_F(FileTransferTest, AProgramThatTakesNoFilesIsToldApartWithinSeconds) {
    // An older client's hub: it joins what comes into chat words and answers none it does not
    // know.
    TcpListener olderHub(0, 5);
    olderHub.SetBindAddress(Receiver);
    olderHub.SetJoinRule(PeerJoinRule());
    olderHub.Open();
    Send({from.File("big.bin")}, "amy", false, olderHub.Port());
    ASSERT_TRUE(SenderEnds(FileSender::AnswerMs + 5000));
    EXPECT_EQ(senderReason, MessageText(FileTexts::CannotReceive));
}

TEST_F(FileTransferTest, ASenderThatGoesMidwayLeavesThePartAndTheSameFilesLaterGoOnFromIt) {
    // Far more than the sockets of both ends hold between them, so that closing the sender
    // leaves most of it unsent.
    const std::string large = PatternedContent(48 * 1024 * 1024, 'L');
    WriteWholeFile(from.File("big.bin"), large);
    answer.reset();
    OpenHub();
    Send({from.File("big.bin")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offers.empty(); }, 5000));
    receiver->OnProgress = [this](std::uint64_t, std::uint64_t received, std::uint64_t) {
        if (received >= FileFrames::PieceBytes && sender) {
            sender.reset();  // the program closes
        }
    };
    receiver->Answer(offers[0].Serial, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiverEnded; }, 5000));
    EXPECT_EQ(receiverReason, MessageText(FileTexts::LinkLost));
    EXPECT_FALSE(fs::exists(to.File("big.bin")));

    // Sent again, under the same id: what arrived whole is not sent twice.
    receiver->OnProgress = nullptr;
    answer = true;
    receiverEnded = false;
    Send({from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, std::nullopt);
    EXPECT_GE(sender->Sending().Resumed(), FileFrames::PieceBytes);
    EXPECT_EQ(ReadWholeFile(to.File("big.bin")), large);
}

TEST_F(FileTransferTest, TheSameTransferOfferedTwiceAtOnceIsDeclinedTheSecondTime) {
    answer.reset();  // the first offer waits for the user
    OpenHub();
    Send({from.File("big.bin")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offers.empty(); }, 5000));
    auto first = std::move(sender);
    Send({from.File("big.bin")});
    ASSERT_TRUE(SenderEnds());
    EXPECT_EQ(senderReason, MessageText(FileTexts::AlreadyReceiving));
    EXPECT_EQ(offers.size(), 1u);
}

}  // namespace
