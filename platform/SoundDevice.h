#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The sound devices under the wave layer: the default input and output at 8000 Hz, mono,
// 16-bit signed little-endian. The real ones are Qt Multimedia's; tests put fakes in their place.
namespace Sound {

inline constexpr int SampleRate = 8000;
inline constexpr int BytesPerSample = 2;

// Captured sound, handed over as it comes.
class Source {
  public:
    virtual ~Source() = default;
    // False when the device cannot be had; then nothing ever arrives.
    virtual bool Open() = 0;
    virtual void Close() = 0;

    std::function<void(std::string_view bytes)> OnBytes;
};

// Sound to play: whole samples, played in the order written.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Queues the bytes behind what is queued already.
    virtual void Write(std::string_view samples) = 0;
    // Everything written and not yet played is dropped.
    virtual void Reset() = 0;
    // How many bytes the device has played since it was opened.
    virtual std::uint64_t PlayedBytes() const = 0;

    // Called whenever PlayedBytes may have grown.
    std::function<void()> OnProgress;
};

// This program's sound is a voice call: its streams carry the phone role, and ask for the echo
// canceller (PulseAudio's filter-apply loads one for them where the desktop has it set up, and
// leaves it out on a headset), so that a user on loudspeakers is not heard back by the others.
// Sound servers take these properties from the environment when the program connects, so this
// is called before any sound is opened. What the user has set there already is kept.
void AskForCallStreams();
// The stream properties with the call role: `current`, the properties set so far.
std::string CallStreamProperties(std::string_view current);

// Qt Multimedia on the default devices.
std::unique_ptr<Source> DefaultSource();
std::unique_ptr<Sink> DefaultSink();

}  // namespace Sound
