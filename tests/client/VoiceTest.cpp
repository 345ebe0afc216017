// The voice link's procedures in the main window, against fake sound devices, with the chat
// connection in the window's own hub over loopback and a caller admitted into it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <functional>
#include <memory>

#include "client/windows/Main.h"
#include "platform/ErrorBox.h"
#include "platform/HostSetting.h"
#include "tests/client/MainControls.h"
#include "tests/support/Loopback.h"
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
    // The window online as after the logon (no server answers it), its own chat connection in
    // its own hub, and a caller from another address whose invitation the hub accepted: the
    // caller hears what this client sends, and what it says reaches this client through the
    // hub.
    VoiceTest() {
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
        auto source = std::make_unique<FakeSource>();
        auto sink = std::make_unique<FakeSink>();
        mic = source.get();
        speaker = sink.get();
        form.Session().SetSoundDevices(std::move(source), std::move(sink));
        form.Session().LogOn({"127.0.0.1", "127.0.0.1", "me", "pw"});
        caller = std::make_unique<LoopbackClient>(form.Session().Hub().Port(), "127.0.0.2");
        EXPECT_EQ(caller->Exchange("Invite:caller"), "Accept");
        QObject::connect(&caller->Socket(), &QTcpSocket::readyRead,
                         [this] { heard.append(caller->Socket().readAll().toStdString()); });
        // The accepted call brought the chat connection home again.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return form.Session().Chat().IsConnected() &&
                       form.Session().Hub().ConnectionCount() == 2;
            },
            5000));
    }
    ~VoiceTest() override { ErrorBox::SetPresenter(nullptr); }

    // Serves events until the caller has heard `count` bytes or `ms` have passed; the caller
    // checks what came.
    std::string Heard(std::size_t count, int ms = 2000) {
        static_cast<void>(QTest::qWaitFor([&] { return heard.size() >= count; }, ms));
        QTest::qWait(20);
        return heard;
    }
    // Bytes the caller says, relayed by the hub to this client's chat connection.
    void Arrive(const std::string& bytes) { caller->Send(bytes); }
    bool AllHandedBack() {
        return QTest::qWaitFor([&] { return form.Session().Voice().BlocksHeld() == 0; }, 2000);
    }

    TfrmKelvamC form{SessionSettings{1, 0, "127.0.0.1"}};
    FakeSource* mic;
    FakeSink* speaker;
    std::unique_ptr<LoopbackClient> caller;
    std::string heard;
    QStringList errors;
};

TEST_F(VoiceTest, TickingSendsEachFullBufferAsAFrameOfExactlyTheRecordedBytes) {
    Controls(form).CBRecord->setChecked(true);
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
    Controls(form).CBRecord->setChecked(true);
    mic->Feed(Bytes(300));
    Controls(form).CBRecord->setChecked(false);
    EXPECT_FALSE(mic->open);
    EXPECT_FALSE(speaker->open);
    EXPECT_EQ(Heard(1, 300), "");
    EXPECT_FALSE(form.Session().Voice().CapturePrepared());
}

TEST_F(VoiceTest, SoundThatFindsNoFreeBufferIsLost) {
    Controls(form).CBRecord->setChecked(true);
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
    Controls(form).CBRecord->setChecked(true);
    mic->Feed(Bytes(800));
    form.Session().PlayVoiceFrame("V" + Bytes(800));
    EXPECT_EQ(Heard(1, 300), "");
    EXPECT_TRUE(speaker->written.empty());
    EXPECT_TRUE(Controls(form).CBRecord->isChecked());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(VoiceTest, AFrameIsPlayedWholeZeroBytesIncludedAndHandedBackWhenPlayed) {
    Controls(form).CBRecord->setChecked(true);
    const std::string payload = std::string("\0\0\x01\x00\xff\x7f", 6) + Bytes(794);
    form.Session().PlayVoiceFrame("V" + payload);
    EXPECT_EQ(speaker->written, payload);
    EXPECT_EQ(form.Session().Voice().QueuedBytes(), 800u);
    EXPECT_EQ(form.Session().Voice().BlocksHeld(), 1u);
    speaker->PlayAll();
    EXPECT_TRUE(AllHandedBack());
    EXPECT_EQ(form.Session().Voice().QueuedBytes(), 0u);
}

TEST_F(VoiceTest, AFrameWhileTheBoxIsClearIsNotPlayedAndNothingIsKept) {
    form.Session().PlayVoiceFrame("V" + Bytes(800));
    Controls(form).CBRecord->setChecked(true);
    Controls(form).CBRecord->setChecked(false);
    form.Session().PlayVoiceFrame("V" + Bytes(800));
    EXPECT_TRUE(speaker->written.empty());
    EXPECT_EQ(speaker->writes, 0);
    EXPECT_EQ(form.Session().Voice().BlocksHeld(), 0u);
}

// Frames that came together in one read are taken apart again: each plays as captured, and
// the second's "V" is not played as sound.
TEST_F(VoiceTest, TwoFramesInOneReadPlayAsTwoAndATailIsJudgedByItsFirstByte) {
    Controls(form).CBRecord->setChecked(true);
    const std::string first = Bytes(800, 1);
    const std::string second = Bytes(800, 2);
    Arrive("V" + first + "V" + second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->writes == 2; }, 2000));
    EXPECT_EQ(speaker->written, first + second);
    speaker->PlayAll();

    // A tail that does not start with "V" is not played (the hub and the chat connection hand
    // it on once they see its first byte, and no state shows it was dropped: so the quiet time
    // is waited out, bounded); one that happens to is played once the connection is quiet.
    Arrive("x" + Bytes(300));
    EXPECT_FALSE(QTest::qWaitFor([&] { return speaker->writes > 2; }, 300));
    Arrive("V" + Bytes(300, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return speaker->writes == 3; }, 2000));
    EXPECT_EQ(speaker->written.substr(1600), Bytes(300, 5));
}

TEST_F(VoiceTest, AnOddBlockPlaysItsEvenPartAndTheNextStartsOnASampleBoundary) {
    Controls(form).CBRecord->setChecked(true);
    form.Session().PlayVoiceFrame("Vabc");
    form.Session().PlayVoiceFrame("Vdefg");
    EXPECT_EQ(speaker->written, "abdefg");
}

TEST_F(VoiceTest, ABurstKeepsAtMost300msQueuedAndDropsTheRestAtOnce) {
    Controls(form).CBRecord->setChecked(true);
    for (int i = 0; i < 100; ++i) {
        form.Session().PlayVoiceFrame("V" + Bytes(800, static_cast<char>(i)));
    }
    EXPECT_EQ(speaker->writes, 6);
    EXPECT_LE(form.Session().Voice().QueuedBytes(), PlaybackPolicy::MaxQueuedBytes);
    speaker->PlayAll();
    ASSERT_TRUE(AllHandedBack());
    // Once played, new speech is taken again.
    form.Session().PlayVoiceFrame("V" + Bytes(800, 42));
    EXPECT_EQ(speaker->writes, 7);
    EXPECT_EQ(speaker->written.substr(4800), Bytes(800, 42));
}

TEST_F(VoiceTest, OpeningAndClosingAThousandTimesReleasesEveryBlock) {
    for (int i = 0; i < 1000; ++i) {
        Controls(form).CBRecord->setChecked(true);
        form.Session().PlayVoiceFrame("V" + Bytes(800));
        form.Session().PlayVoiceFrame("V" + Bytes(800));
        mic->Feed(Bytes(900));
        Controls(form).CBRecord->setChecked(false);
    }
    EXPECT_TRUE(AllHandedBack());
    EXPECT_EQ(speaker->writes, 2000);
}

TEST_F(VoiceTest, AFrameThatComesWhilePlaybackStopsIsDroppedAndNothingIsKept) {
    Controls(form).CBRecord->setChecked(true);
    form.Session().PlayVoiceFrame("V" + Bytes(800));
    speaker->whileClosing = [this] { form.Session().PlayVoiceFrame("V" + Bytes(800, 3)); };
    Controls(form).CBRecord->setChecked(false);
    EXPECT_EQ(speaker->writes, 1);
    EXPECT_TRUE(AllHandedBack());
}

// Files leave room for the call while voice goes both ways, and only then.
TEST_F(VoiceTest, FilesKeepToTheRateInCallOnlyWhileVoiceIsOnInACall) {
    ASSERT_TRUE(HostSetting::FileRateInCall().has_value());
    EXPECT_EQ(form.Session().Files().Pace(), std::nullopt);
    Controls(form).CBRecord->setChecked(true);
    EXPECT_EQ(form.Session().Files().Pace(), HostSetting::FileRateInCall());
    Controls(form).CBRecord->setChecked(false);
    EXPECT_EQ(form.Session().Files().Pace(), std::nullopt);
    Controls(form).CBRecord->setChecked(true);
    caller->Socket().abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Session().Files().Pace().has_value(); }, 5000));
    EXPECT_TRUE(mic->open);
}

TEST_F(VoiceTest, ClosingTheWindowSwitchesVoiceOff) {
    Controls(form).CBRecord->setChecked(true);
    form.Session().PlayVoiceFrame("V" + Bytes(800));
    form.show();
    form.close();
    EXPECT_FALSE(mic->open);
    EXPECT_FALSE(speaker->open);
    EXPECT_TRUE(AllHandedBack());
}

}  // namespace
