/*
 * Moves sound between a device and the caller's buffers through queues of header pointers, which
 * the caller must keep alive until they come back. Device callbacks drive both directions:
 * arriving bytes fill the capture buffer at the front, and the count of played bytes decides which
 * written blocks are finished. HandBack sets the flags at once but posts the callback to the event
 * loop. Buffers are accepted only after Open, and capture fills none before Start.
 */
#include "platform/Wave.h"

#include <algorithm>
#include <cstring>

namespace {

// The notification goes through the event queue, so it is handled after whatever is queued
// already, like a window message.
void Post(QObject* context, const std::function<void()>& notify) {
    // A call still queued when its context is destroyed is dropped, which is why ~WavePlayback
    // calls OnDone itself.
    QMetaObject::invokeMethod(context, notify, Qt::QueuedConnection);
}

// The device takes a header: in its queue, not done.
void MarkInQueue(WaveHeader& header) {
    header.Flags = (header.Flags & ~WaveHeader::Done) | WaveHeader::InQueue;
}

// The device gives a header back: done, out of its queue.
void MarkDone(WaveHeader& header) {
    header.Flags = (header.Flags & ~WaveHeader::InQueue) | WaveHeader::Done;
}

}  // namespace

WaveCapture::WaveCapture() : device_(Sound::DefaultSource()) {}

WaveCapture::~WaveCapture() {
    Close();
}

bool WaveCapture::Open() {
    if (open_ || !device_) {
        return false;
    }
    device_->OnBytes = [this](std::string_view bytes) { Captured(bytes); };
    const bool opened = device_->Open();
    open_ = opened;
    return opened;
}

void WaveCapture::PrepareHeader(WaveHeader& header) {
    header.Flags |= WaveHeader::Prepared;
}

void WaveCapture::UnprepareHeader(WaveHeader& header) {
    header.Flags &= ~WaveHeader::Prepared;
}

void WaveCapture::AddBuffer(WaveHeader& header) {
    if (!open_) {
        return;
    }
    MarkInQueue(header);
    // A reused buffer is filled from its beginning again.
    header.BytesRecorded = 0;
    queue_.push_back(&header);
}

void WaveCapture::Start() {
    started_ = open_;
}

// A partly filled buffer comes back too; BytesRecorded tells how much of it holds sound.
void WaveCapture::Reset() {
    started_ = false;
    while (!queue_.empty()) {
        WaveHeader* header = queue_.front();
        queue_.pop_front();
        HandBack(header);
    }
}

// Closed before the device is stopped: the device may run the event loop meanwhile.
void WaveCapture::Close() {
    const bool wasOpen = open_;
    open_ = false;
    started_ = false;
    // Queued headers are let go without a notification; Reset before Close hands them back.
    queue_.clear();
    if (device_ && wasOpen) {
        device_->Close();
    }
}

// One delivery may span buffers: 150 bytes into two empty buffers of 100 complete the first and
// leave 50 in the second, which stays at the front for the next delivery.
void WaveCapture::Captured(std::string_view bytes) {
    while (started_ && !bytes.empty() && !queue_.empty()) {
        WaveHeader* header = queue_.front();
        const std::size_t room = header->BufferLength - header->BytesRecorded;
        const std::size_t taken = std::min(room, bytes.size());
        std::memcpy(header->Data + header->BytesRecorded, bytes.data(), taken);
        header->BytesRecorded += static_cast<std::uint32_t>(taken);
        bytes.remove_prefix(taken);
        if (header->BytesRecorded == header->BufferLength) {
            queue_.pop_front();
            HandBack(header);
        }
    }
}

void WaveCapture::HandBack(WaveHeader* header) {
    MarkDone(*header);
    Post(this, [this, header] {
        if (OnData) {
            OnData(header);
        }
    });
}

WavePlayback::WavePlayback() : device_(Sound::DefaultSink()) {}

WavePlayback::~WavePlayback() {
    Close();
    // Covers blocks still playing as well as those whose posted notification will no longer run.
    const std::set<WaveHeader*> left = std::move(outstanding_);
    for (WaveHeader* header : left) {
        MarkDone(*header);
        if (OnDone) {
            OnDone(header);
        }
    }
}

bool WavePlayback::Open() {
    if (open_ || !device_) {
        return false;
    }
    device_->OnProgress = [this] { Progress(); };
    written_ = 0;
    playing_.clear();
    const bool opened = device_->Open();
    // Block ends are counted on the device's own scale: if it stands at 1000, a first block of 400
    // bytes ends at 1400.
    written_ = device_->PlayedBytes();
    open_ = opened;
    return opened;
}

void WavePlayback::PrepareHeader(WaveHeader& header) {
    header.Flags |= WaveHeader::Prepared;
}

void WavePlayback::UnprepareHeader(WaveHeader& header) {
    header.Flags &= ~WaveHeader::Prepared;
}

// Every block starts on a sample boundary: an odd last byte is left out.
bool WavePlayback::Write(WaveHeader& header) {
    if (!open_) {
        return false;
    }
    outstanding_.insert(&header);
    MarkInQueue(header);
    const std::uint32_t played = header.BufferLength - header.BufferLength % Sound::BytesPerSample;
    written_ += played;
    // Queued before the device gets the bytes, so progress reported during the write already finds
    // the block.
    playing_.push_back({&header, written_});
    device_->Write(std::string_view(header.Data, played));
    // Hands back at once a block whose end is already reached, such as an empty one with nothing
    // before it.
    Progress();
    return true;
}

void WavePlayback::Reset() {
    if (open_) {
        device_->Reset();
        // The dropped bytes will not be played, so counting goes on from the device's position;
        // otherwise later blocks would end too far on.
        written_ = device_->PlayedBytes();
    }
    while (!playing_.empty()) {
        WaveHeader* header = playing_.front().Header;
        playing_.pop_front();
        HandBack(header);
    }
}

// Blocks not handed back stay listed; a Reset after this still returns them.
void WavePlayback::Close() {
    const bool wasOpen = open_;
    open_ = false;
    if (device_ && wasOpen) {
        device_->Close();
    }
}

std::uint64_t WavePlayback::QueuedBytes() const {
    if (!open_) {
        return 0;
    }
    const std::uint64_t played = device_->PlayedBytes();
    // Keeps the unsigned difference from wrapping round.
    return written_ > played ? written_ - played : 0;
}

void WavePlayback::Progress() {
    const std::uint64_t played = device_->PlayedBytes();
    // Ends never fall along the queue, so looking at the front is enough: with ends 100 and 300
    // and 250 bytes played, only the first goes.
    while (!playing_.empty() && playing_.front().End <= played) {
        WaveHeader* header = playing_.front().Header;
        playing_.pop_front();
        HandBack(header);
    }
}

void WavePlayback::HandBack(WaveHeader* header) {
    MarkDone(*header);
    Post(this, [this, header] {
        // Erased before the callback, so that OnDone may write the same header again without
        // losing its new entry.
        outstanding_.erase(header);
        if (OnDone) {
            OnDone(header);
        }
    });
}
