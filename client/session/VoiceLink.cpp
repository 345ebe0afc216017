#include "client/session/VoiceLink.h"

#include <algorithm>
#include <cstdio>
#include "client/session/Guarded.h"

VoiceLink::VoiceLink() {
    WaveIn.OnData = [this](WaveHeader* header) {
        Guarded(OnTrouble, [this, header] { WaveInData(header); });
    };
    WaveOut.OnDone = [this](WaveHeader* header) {
        Guarded(OnTrouble, [this, header] { WaveOutDone(header); });
    };
}

// The wave layers hand their blocks back as they go; nothing is listened to any more by then.
VoiceLink::~VoiceLink() {
    WaveIn.OnData = nullptr;
    WaveOut.OnDone = nullptr;
}

void VoiceLink::SetDevices(std::unique_ptr<Sound::Source> source,
                           std::unique_ptr<Sound::Sink> sink) {
    WaveIn.SetDevice(std::move(source));
    WaveOut.SetDevice(std::move(sink));
}

bool VoiceLink::CapturePrepared() const {
    return std::any_of(WaveHdrs.begin(), WaveHdrs.end(), [](const WaveHeader& header) {
        return (header.Flags & WaveHeader::Prepared) != 0;
    });
}

void VoiceLink::SetVoice(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    if (on) {
        StartRecord();
        OpenPlay();
    } else {
        StopRecord();
        ClosePlay();
    }
}

// A device that cannot be opened leaves voice silent: nothing is sent, nothing is shown.
void VoiceLink::StartRecord() {
    WaveIn.Open();
    for (std::size_t i = 0; i < CaptureBuffers; ++i) {
        WaveHeader& header = WaveHdrs[i];
        header.Data = WaveBufs[i].data();
        header.BufferLength = CaptureBytes;
        header.Flags = 0;
        WaveIn.PrepareHeader(header);
        WaveIn.AddBuffer(header);
    }
    WaveIn.Start();
}

// The buffers handed back here come to WaveInData later, marked only done, and are not sent.
void VoiceLink::StopRecord() {
    WaveIn.Reset();
    for (WaveHeader& header : WaveHdrs) {
        WaveIn.UnprepareHeader(header);
    }
    WaveIn.Close();
}

void VoiceLink::OpenPlay() {
    playback_ = PlaybackPolicy();
    WaveOut.Open();
}

// What playback took and left is logged, so that a call's sound can be judged afterwards.
void VoiceLink::ClosePlay() {
    WaveOut.Reset();
    WaveOut.Close();
    const PlaybackPolicy::Tally& counts = playback_.Counts();
    if (counts.Frames() > 0) {
        std::fprintf(stderr,
                     "voice played: %llu frames, %llu whole, %llu trimmed, %llu dropped, %llu ms "
                     "skipped\n",
                     static_cast<unsigned long long>(counts.Frames()),
                     static_cast<unsigned long long>(counts.Whole),
                     static_cast<unsigned long long>(counts.Trimmed),
                     static_cast<unsigned long long>(counts.Dropped),
                     static_cast<unsigned long long>(counts.SkippedBytes * 1000 /
                                                     (Sound::SampleRate * Sound::BytesPerSample)));
    }
}

// A buffer that voice being switched off handed back is only done; one that is back in the
// queue already (voice switched on again before its notification came) is the device's.
void VoiceLink::WaveInData(WaveHeader* header) {
    if (header->Flags == WaveHeader::Done || (header->Flags & WaveHeader::InQueue) != 0) {
        return;
    }
    MessageText frame(PeerTexts::Voice);
    frame.append(header->Data, header->BytesRecorded);
    if (OnFrame) {
        OnFrame(frame);
    }
    header->BufferLength = CaptureBytes;
    WaveIn.AddBuffer(*header);
}

void VoiceLink::WaveOutDone(WaveHeader* header) {
    WaveOut.UnprepareHeader(*header);
    const auto block = std::find_if(playing_.begin(), playing_.end(),
                                    [header](const Block& held) { return &held.Header == header; });
    if (block != playing_.end()) {
        playing_.erase(block);
    }
}

// Everything after the first byte is one block, whatever it holds, less what the playback
// policy skips to stay live. What is left of it when playback is closed is dropped at once.
void VoiceLink::PlayVoiceFrame(std::string_view sound) {
    if (!WaveOut.IsOpen()) {
        return;
    }
    std::string_view payload = sound;
    payload.remove_prefix(playback_.Skip(WaveOut.QueuedBytes(), payload.size()));
    if (payload.empty()) {
        return;
    }
    Block& block = playing_.emplace_back();
    // Zero-filled beyond the sound, as the device's blocks always were.
    block.Data.assign(payload.size() + 4, 0);
    std::copy(payload.begin(), payload.end(), block.Data.begin());
    block.Header.Data = block.Data.data();
    block.Header.BufferLength = static_cast<std::uint32_t>(payload.size());
    WaveOut.PrepareHeader(block.Header);
    if (!WaveOut.Write(block.Header)) {
        playing_.pop_back();
    }
}
