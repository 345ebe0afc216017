#include "platform/SoundDevice.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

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
constexpr qsizetype CaptureBufferBytes = 320;
constexpr qsizetype PlaybackBufferBytes = 800;

class QtSource : public Source {
  public:
    bool Open() override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull() || !device.isFormatSupported(Format())) {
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
// stays short. Qt's PulseAudio devices run event loops of their own while they start and stop,
// so a socket's frame can come in then: the device is let go of before it is stopped, and
// Pump does nothing without one.
class QtSink : public Sink {
  public:
    bool Open() override {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(Format())) {
            return false;
        }
        sink_ = std::make_unique<QAudioSink>(device, Format());
        sink_->setBufferSize(PlaybackBufferBytes);
        output_ = sink_->start();
        if (output_ == nullptr || sink_->error() != QAudio::NoError) {
            sink_.reset();
            output_ = nullptr;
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
    void Pump() {
        if (!sink_ || output_ == nullptr) {
            return;
        }
        const qsizetype room = std::min(sink_->bytesFree(), pending_.size());
        if (room > 0) {
            const qint64 written = output_->write(pending_.constData(), room);
            if (written > 0) {
                pending_.remove(0, written);
                written_ += static_cast<std::uint64_t>(written);
            }
        }
        // What is written and no longer in the device's buffer has been played.
        const auto buffered = static_cast<std::uint64_t>(sink_->bufferSize() - sink_->bytesFree());
        played_ = written_ > buffered ? written_ - buffered : 0;
        if (OnProgress) {
            OnProgress();
        }
    }

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* output_ = nullptr;
    QByteArray pending_;
    QTimer pump_;
    std::uint64_t written_ = 0;
    std::uint64_t played_ = 0;
};

}  // namespace

std::unique_ptr<Source> DefaultSource() {
    return std::make_unique<QtSource>();
}

std::unique_ptr<Sink> DefaultSink() {
    return std::make_unique<QtSink>();
}

}  // namespace Sound
