#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include "client/core/PlaybackPolicy.h"
#include "common/PeerTexts.h"
#include "platform/SoundDevice.h"
#include "platform/Wave.h"

// The voice link of a call: 50 ms frames captured into circulating buffers and handed on to be
// sent, and the frames that arrive played in the order they came, less what the playback policy
// skips to stay live. Every buffer is owned here, by value; the wave layer holds a block only
// between its write and its hand-back.
class VoiceLink : public QObject {
  public:
    // One capture buffer is one frame's samples; five of them circulate.
    static constexpr std::uint32_t CaptureBytes = PeerTexts::VoiceFrameBytes;
    static constexpr std::size_t CaptureBuffers = 5;

    VoiceLink();
    ~VoiceLink() override;

    // Tests put fake devices in the real ones' place; used from the next switching on.
    void SetDevices(std::unique_ptr<Sound::Source> source, std::unique_ptr<Sound::Sink> sink);
    // Capture and playback both; a device that cannot be opened leaves its side silent.
    void SetVoice(bool on);
    bool On() const { return on_; }
    // The sound bytes of a voice frame from the chat connection.
    void PlayVoiceFrame(std::string_view sound);

    // Bytes written to playback and not yet played.
    std::uint64_t QueuedBytes() const { return WaveOut.QueuedBytes(); }
    // Blocks written to playback and not yet handed back.
    std::size_t BlocksHeld() const { return playing_.size(); }
    // Whether any capture buffer is still prepared for the device.
    bool CapturePrepared() const;

    // A captured frame ("V" and the recorded bytes) to send.
    std::function<void(std::string_view frame)> OnFrame;
    // What a block's hand-back threw, for whoever shows it; the event loop never sees it.
    std::function<void(const std::exception&)> OnTrouble;

  private:
    struct Block {
        WaveHeader Header;
        std::vector<char> Data;
    };

    void StartRecord();
    void StopRecord();
    void OpenPlay();
    void ClosePlay();
    void WaveInData(WaveHeader* header);
    void WaveOutDone(WaveHeader* header);

    // The buffers come first, so that they outlive the wave layers, which hand back what they
    // still hold when they go.
    std::array<WaveHeader, CaptureBuffers> WaveHdrs{};
    std::array<std::array<char, CaptureBytes>, CaptureBuffers> WaveBufs{};
    // Blocks written to playback, oldest first; a list, so that a header's place never moves.
    std::list<Block> playing_;
    PlaybackPolicy playback_;
    bool on_ = false;
    WaveCapture WaveIn;
    WavePlayback WaveOut;
};
