// The voice link's procedures in the main window, against fake sound devices, with the chat
// connection on a test hub over loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <functional>
#include <memory>

#include "client/windows/Main.h"
#include "platform/ErrorBox.h"
#include "tests/support/QtPrinters.h"

namespace {

class FakeSource : public Sound::Source {
  public:
    bool Open() override { return open = opens; }
    void Close() override { open = false; }
    void Feed(const std::string& bytes) { OnBytes(bytes); }

    bool opens = true;
    bool open = false;
};

class FakeSink : public Sound::Sink {
  public:
    bool Open() override { return open = opens; }
    void Close() override {
        // Qt's devices run an event loop of their own while they stop: a frame can come in.
        if (whileClosing) {
            whileClosing();
        }
        open = false;
    }
    void Write(std::string_view samples) override {
        EXPECT_TRUE(open) << "a write to a device that is closed or closing";
        written.append(samples);
        ++writes;
    }
    void Reset() override { written.resize(played); }
    std::uint64_t PlayedBytes() const override { return played; }
    // The device plays everything written so far.
    void PlayAll() {
        played = written.size();
        OnProgress();
    }

    bool opens = true;
    bool open = false;
    std::function<void()> whileClosing;
    std::string written;  // the device's whole stream since it was made
    std::size_t played = 0;
    int writes = 0;
};

std::string Bytes(std::size_t count, char first = 0) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(first + static_cast<char>(i * 7));
    }
    return bytes;
}

class VoiceTest : public testing::Test {
  protected:
    VoiceTest() {
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
        auto source = std::make_unique<FakeSource>();
        auto sink = std::make_unique<FakeSink>();
        mic = source.get();
        speaker = sink.get();
        form.Session.WaveIn.SetDevice(std::move(source));
        form.Session.WaveOut.SetDevice(std::move(sink));
        const auto handOver = form.Session.WaveOut.OnDone;
        form.Session.WaveOut.OnDone = [this, handOver](WaveHeader* header) {
            ++handedBack;
            handOver(header);
        };
        hub.OnClientRead = [this](TcpConnection& connection, std::string_view bytes) {
            heard.append(bytes);
            chat = &connection;
        };
        hub.Open();
        form.Session.ClientSocketChat.SetPort(hub.Port());
        form.Session.ClientSocketChat.SetAddress("127.0.0.1");
        form.Session.ClientSocketChat.Open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.ConnectionCount() == 1; }, 5000));
    }
    ~VoiceTest() override { ErrorBox::SetPresenter(nullptr); }

    // Serves events until the hub has heard `count` bytes or `ms` have passed; the caller
    // checks what came.
    std::string Heard(std::size_t count, int ms = 2000) {
        static_cast<void>(QTest::qWaitFor([&] { return heard.size() >= count; }, ms));
        QTest::qWait(20);
        return heard;
    }
    // Sends bytes to the window's chat connection as a hub would.
    void Arrive(const std::string& bytes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat != nullptr || FirstConnection(); }, 5000));
        chat->SendText(bytes);
    }
    bool FirstConnection() {
        if (!hub.Connections().empty()) {
            chat = hub.Connections().front();
        }
        return chat != nullptr;
    }

    TfrmKelvamC form{SessionSettings{1, 0, "127.0.0.1"}};
    FakeSource* mic;
    FakeSink* speaker;
    TcpListener hub{0, 5};
    TcpConnection* chat = nullptr;
    std::string heard;
    int handedBack = 0;
    QStringList errors;
};

TEST_F(VoiceTest, TickingSendsEachFullBufferAsAFrameOfExactlyTheRecordedBytes) {
    form.CBRecord->setChecked(true);
    ASSERT_TRUE(mic->open);
    ASSERT_TRUE(speaker->open);
    const std::string sound = Bytes(2000);  // zero bytes among them
    mic->Feed(sound.substr(0, 1200));
    mic->Feed(sound.substr(1200));
    EXPECT_EQ(Heard(1602), "V" + sound.substr(0, 800) + "V" + sound.substr(800, 800));
    // The buffers went back to the queue: the rest of the sound fills the next one.
    mic->Feed(Bytes(400, 9));
    EXPECT_EQ(Heard(2403).substr(1602), "V" + sound.substr(1600) + Bytes(400, 9));
}

TEST_F(VoiceTest, TheBuffersHandedBackWhenTheBoxIsClearedAreNotSent) {
    form.CBRecord->setChecked(true);
    mic->Feed(Bytes(300));
    form.CBRecord->setChecked(false);
    EXPECT_FALSE(mic->open);
    EXPECT_FALSE(speaker->open);
    EXPECT_EQ(Heard(1, 300), "");
    for (const WaveHeader& header : form.Session.WaveHdrs) {
        EXPECT_EQ(header.Flags & WaveHeader::Prepared, 0u);
    }
}

TEST_F(VoiceTest, SoundThatFindsNoFreeBufferIsLost) {
    form.CBRecord->setChecked(true);
    // Five buffers' worth and more before any notification is handled.
    mic->Feed(Bytes(5 * 800 + 500));
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        expected += "V" + Bytes(5 * 800 + 500).substr(static_cast<std::size_t>(i) * 800, 800);
    }
    EXPECT_EQ(Heard(expected.size()), expected);
    EXPECT_EQ(Heard(expected.size() + 1, 300).size(), expected.size());
}

TEST_F(VoiceTest, ADeviceThatCannotBeOpenedSendsAndPlaysNothingAndShowsNothing) {
    mic->opens = false;
    speaker->opens = false;
    form.CBRecord->setChecked(true);
    mic->Feed(Bytes(800));
    form.Session.PlayVoiceFrame("V" + Bytes(800));
    EXPECT_EQ(Heard(1, 300), "");
    EXPECT_TRUE(speaker->written.empty());
    EXPECT_TRUE(form.CBRecord->isChecked());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VoiceTest, AFrameIsPlayedWholeZeroBytesIncludedAndHandedBackWhenPlayed) {
    form.CBRecord->setChecked(true);
    const std::string payload = std::string("\0\0\x01\x00\xff\x7f", 6) + Bytes(794);
    form.Session.PlayVoiceFrame("V" + payload);
    EXPECT_EQ(speaker->written, payload);
    EXPECT_EQ(form.Session.WaveOut.QueuedBytes(), 800u);
    speaker->PlayAll();
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedBack == 1; }, 2000));
    EXPECT_EQ(form.Session.WaveOut.QueuedBytes(), 0u);
}

TEST_F(VoiceTest, AFrameWhileTheBoxIsClearIsNotPlayedAndNothingIsKept) {
    form.Session.PlayVoiceFrame("V" + Bytes(800));
    form.CBRecord->setChecked(true);
    form.CBRecord->setChecked(false);
    form.Session.PlayVoiceFrame("V" + Bytes(800));
    QTest::qWait(20);
    EXPECT_TRUE(speaker->written.empty());
    EXPECT_EQ(speaker->writes, 0);
    EXPECT_EQ(handedBack, 0);
}

// Frames that came together in one read are taken apart again: each plays as captured, and
// the second's "V" is not played as sound.
TEST_F(VoiceTest, TwoFramesInOneReadPlayAsTwoAndATailIsJudgedByItsFirstByte) {
    form.CBRecord->setChecked(true);
    const std::string first = Bytes(800, 1);
    const std::string second = Bytes(800, 2);
    Arrive("V" + first + "V" + second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->writes == 2; }, 2000));
    EXPECT_EQ(speaker->written, first + second);
    speaker->PlayAll();

    Arrive("x" + Bytes(300));  // a tail that does not start with "V"
    QTest::qWait(300);
    EXPECT_EQ(speaker->writes, 2);
    Arrive("V" + Bytes(300, 5));  // one that happens to, played once the connection is quiet
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->writes == 3; }, 2000));
    EXPECT_EQ(speaker->written.substr(1600), Bytes(300, 5));
}

TEST_F(VoiceTest, AnOddBlockPlaysItsEvenPartAndTheNextStartsOnASampleBoundary) {
    form.CBRecord->setChecked(true);
    form.Session.PlayVoiceFrame("Vabc");
    form.Session.PlayVoiceFrame("Vdefg");
    EXPECT_EQ(speaker->written, "abdefg");
}

TEST_F(VoiceTest, ABurstKeepsAtMost300msQueuedAndDropsTheRestAtOnce) {
    form.CBRecord->setChecked(true);
    for (int i = 0; i < 100; ++i) {
        form.Session.PlayVoiceFrame("V" + Bytes(800, static_cast<char>(i)));
    }
    EXPECT_EQ(speaker->writes, 6);
    EXPECT_LE(form.Session.WaveOut.QueuedBytes(), PlaybackPolicy::MaxQueuedBytes);
    speaker->PlayAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedBack == 6; }, 2000));
    // Once played, new speech is taken again.
    form.Session.PlayVoiceFrame("V" + Bytes(800, 42));
    EXPECT_EQ(speaker->writes, 7);
    EXPECT_EQ(speaker->written.substr(4800), Bytes(800, 42));
}

TEST_F(VoiceTest, OpeningAndClosingAThousandTimesReleasesEveryBlock) {
    for (int i = 0; i < 1000; ++i) {
        form.CBRecord->setChecked(true);
        form.Session.PlayVoiceFrame("V" + Bytes(800));
        form.Session.PlayVoiceFrame("V" + Bytes(800));
        mic->Feed(Bytes(900));
        form.CBRecord->setChecked(false);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedBack == 2000; }, 5000));
    EXPECT_EQ(speaker->writes, 2000);
}

TEST_F(VoiceTest, AFrameThatComesWhilePlaybackStopsIsDroppedAndNothingIsKept) {
    form.CBRecord->setChecked(true);
    form.Session.PlayVoiceFrame("V" + Bytes(800));
    speaker->whileClosing = [this] { form.Session.PlayVoiceFrame("V" + Bytes(800, 3)); };
    form.CBRecord->setChecked(false);
    EXPECT_EQ(speaker->writes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedBack == 1; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(handedBack, 1);
}

TEST_F(VoiceTest, ClosingTheWindowSwitchesVoiceOff) {
    form.CBRecord->setChecked(true);
    form.Session.PlayVoiceFrame("V" + Bytes(800));
    form.show();
    form.close();
    EXPECT_FALSE(mic->open);
    EXPECT_FALSE(speaker->open);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedBack == 1; }, 2000));
}

}  // namespace
