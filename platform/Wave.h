#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>

#include "platform/SoundDevice.h"

// The wave layer: capture and playback in buffers with headers, as the client's voice link
// drives them. The device owns a header from its addition to the queue (or its write) until the
// notification that hands it back; notifications come through the event queue, in order with
// everything else the main thread handles.
struct WaveHeader {
    static constexpr std::uint32_t Done = 0x01;
    static constexpr std::uint32_t Prepared = 0x02;
    static constexpr std::uint32_t InQueue = 0x10;

    char* Data = nullptr;
    std::uint32_t BufferLength = 0;
    std::uint32_t BytesRecorded = 0;
    std::uint32_t Flags = 0;
};

// Capture from the default input into the queued buffers, filled one after another; a full
// buffer is handed back marked done. Sound that finds no buffer in the queue is lost.
class WaveCapture : public QObject {
  public:
    WaveCapture();
    ~WaveCapture() override;

    // Tests put a fake device in the real one's place; it is used from the next Open on.
    void SetDevice(std::unique_ptr<Sound::Source> device) { device_ = std::move(device); }

    bool Open();
    void PrepareHeader(WaveHeader& header);
    void UnprepareHeader(WaveHeader& header);
    void AddBuffer(WaveHeader& header);
    void Start();
    // Stops, and hands every queued buffer back marked done, each with its notification.
    void Reset();
    void Close();
    bool IsOpen() const { return open_; }

    // A buffer handed back: full, or returned by Reset.
    std::function<void(WaveHeader*)> OnData;

  private:
    void Captured(std::string_view bytes);
    void HandBack(WaveHeader* header);

    std::unique_ptr<Sound::Source> device_;
    std::deque<WaveHeader*> queue_;
    bool open_ = false;
    bool started_ = false;
};

// Playback on the default output of the written blocks, one after another in the order written;
// a finished block is handed back marked done. A block written while playback is closed is
// refused: Write returns false and nothing is kept. The device plays whole samples only, so an odd
// last byte of a block is not played.
class WavePlayback : public QObject {
  public:
    WavePlayback();
    ~WavePlayback() override;

    void SetDevice(std::unique_ptr<Sound::Sink> device) { device_ = std::move(device); }

    bool Open();
    void PrepareHeader(WaveHeader& header);
    void UnprepareHeader(WaveHeader& header);
    bool Write(WaveHeader& header);
    // Drops what is not played yet and hands every written block back, each with its
    // notification.
    void Reset();
    void Close();
    bool IsOpen() const { return open_; }
    // Bytes written and not yet played.
    std::uint64_t QueuedBytes() const;

    std::function<void(WaveHeader*)> OnDone;

  private:
    struct Block {
        WaveHeader* Header;
        std::uint64_t End;  // where it ends in the device's stream of played bytes
    };
    void Progress();
    void HandBack(WaveHeader* header);

    std::unique_ptr<Sound::Sink> device_;
    std::deque<Block> playing_;
    // Written and not yet through OnDone: the layer holds them until then, and hands them over
    // at once when it goes itself, so no block is ever lost.
    std::set<WaveHeader*> outstanding_;
    std::uint64_t written_ = 0;
    bool open_ = false;
};
