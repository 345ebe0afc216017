#include "platform/SoundDevice.h"

#include "common/Timings.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace Sound {

namespace {

QAudioFormat Format() {
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// A short device buffer on both sides: sound is live, not smooth.
constexpr qsizetype CaptureBufferBytes = 160;
constexpr qsizetype PlaybackBufferBytes = 800;
// The most a playback device is ever handed, whatever buffer it was given.
constexpr qsizetype MostDeviceBytes =
    qsizetype{SampleRate} * BytesPerSample * Timings::VoiceMostWaitingMs / 1000;

bool Usable(const QAudioDevice& device) {
    return !device.isNull() && device.isFormatSupported(Format());
}

// Streams are opened on the default devices, and the sound server moves them when the desktop's
// default changes during a call (a headset plugged in or chosen), both PulseAudio and PipeWire.
class QtSource : public Source {
  public:
    bool Open() override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (!Usable(device)) {
            return false;
        }
        auto source = std::make_unique<QAudioSource>(device, Format());
        source->setBufferSize(CaptureBufferBytes);
        QIODevice* input = source->start();
        if (input == nullptr || source->error() != QAudio::NoError) {
            return false;
        }
        source_ = std::move(source);
        QObject::connect(input, &QIODevice::readyRead, input, [this, input] {
            const QByteArray bytes = input->readAll();
            if (OnBytes && !bytes.isEmpty()) {
                OnBytes(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            }
        });
        return true;
    }
    void Close() override { const std::unique_ptr<QAudioSource> closing = std::move(source_); }

  private:
    std::unique_ptr<QAudioSource> source_;
};

// Push mode: written bytes wait here until the device has room, so the device's own buffer
// stays short. The device starts with the first sound written, not in an underrun until the
// other side speaks. Qt's PulseAudio devices run event loops of their own while they start and
// stop, so a socket's frame can come in then: the device is let go of before it is stopped, and
// Pump does nothing without one.
class QtSink : public Sink {
  public:
    bool Open() override {
        device_ = QMediaDevices::defaultAudioOutput();
        if (!Usable(device_)) {
            return false;
        }
        pending_.clear();
        pump_.setInterval(10);
        QObject::connect(&pump_, &QTimer::timeout, [this] { Pump(); });
        pump_.start();
        return true;
    }
    void Close() override {
        pump_.stop();
        pump_.disconnect();
        output_ = nullptr;
        pending_.clear();
        const std::unique_ptr<QAudioSink> closing = std::move(sink_);
    }
    void Write(std::string_view samples) override {
        if (!sink_ && !Start()) {
            return;
        }
        pending_.append(samples.data(), static_cast<qsizetype>(samples.size()));
        Pump();
    }
    // What was played stays counted; the rest is gone.
    void Reset() override {
        pending_.clear();
        written_ = played_;
        if (sink_) {
            output_ = nullptr;
            sink_->reset();
            QIODevice* restarted = sink_->start();
            output_ = restarted;
        }
    }
    std::uint64_t PlayedBytes() const override { return played_; }

  private:
    // On the device Open found usable.
    bool Start() {
        auto sink = std::make_unique<QAudioSink>(device_, Format());
        sink->setBufferSize(PlaybackBufferBytes);
        QIODevice* output = sink->start();
        if (output == nullptr || sink->error() != QAudio::NoError) {
            return false;
        }
        startBuffer_ = sink->bufferSize();
        sink_ = std::move(sink);
        output_ = output;
        return true;
    }
    void Pump() {
        if (!sink_ || output_ == nullptr) {
            return;
        }
        // The sound server may grant a far larger buffer than asked for (PipeWire does, now and
        // then, while a stream runs): no more than our own short buffer is handed to it, or
        // everything queued would sit there out of the playback policy's reach. But a device
        // that cannot go as low as asked gets a longer buffer from the start, and starts
        // playing only once it is full: it is handed its whole buffer, up to what voice may
        // wait, or it would stay silent for the whole call.
        const auto filled = [this] {
            return std::max<qsizetype>(sink_->bufferSize() - sink_->bytesFree(), 0);
        };
        const qsizetype most = std::clamp(startBuffer_, PlaybackBufferBytes, MostDeviceBytes);
        const qsizetype room = std::min({sink_->bytesFree(), most - filled(), pending_.size()});
        if (room > 0) {
            const qint64 written = output_->write(pending_.constData(), room);
            if (written > 0) {
                pending_.remove(0, written);
                written_ += static_cast<std::uint64_t>(written);
            }
        }
        // What is written and no longer in the device's buffer has been played.
        const auto buffered = static_cast<std::uint64_t>(filled());
        played_ = std::max(played_, written_ > buffered ? written_ - buffered : 0);
        if (OnProgress) {
            OnProgress();
        }
    }

    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* output_ = nullptr;
    // The buffer the device was given when it started.
    qsizetype startBuffer_ = 0;
    QByteArray pending_;
    QTimer pump_;
    std::uint64_t written_ = 0;
    std::uint64_t played_ = 0;
};

}  // namespace

std::string CallStreamProperties(std::string_view current) {
    std::string properties(current);
    const auto add = [&properties, current](std::string_view key, std::string_view value) {
        if (current.find(key) == std::string_view::npos) {
            properties += properties.empty() ? "" : " ";
            properties.append(key).append("=").append(value);
        }
    };
    add("media.role", "phone");
    add("filter.want", "echo-cancel");
    return properties;
}

void AskForCallStreams() {
    const char* current = std::getenv("PULSE_PROP");
    const std::string properties = CallStreamProperties(current == nullptr ? "" : current);
    setenv("PULSE_PROP", properties.c_str(), 1);
}

std::unique_ptr<Source> DefaultSource() {
    return std::make_unique<QtSource>();
}

std::unique_ptr<Sink> DefaultSink() {
    return std::make_unique<QtSink>();
}

}  // namespace Sound
