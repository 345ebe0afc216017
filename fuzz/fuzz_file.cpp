// Feeds what a sender may send on a file connection to the receiving side, as it reads it:
// the stream cut into reads (FuzzReads.h), joined into frames, the first an offer, which is
// judged by the administrator's limits and, when it passes, accepted into a folder of the run's
// own. Checks that nothing is ever written outside that folder, that no more is counted as
// received than was offered, and that a file given its final name holds what it should.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/core/FileReceiving.h"
#include "client/core/TransferLimits.h"
#include "common/FileFrames.h"
#include "common/Sha256.h"
#include "fuzz/FuzzReads.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
    static const fs::path root = [] {
        char pattern[] = "/tmp/fuzz-file-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        return fs::path(pattern);
    }();
    return root;
}

std::string Contents(const fs::path& path) {
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path downloads = Root() / "downloads";
    std::error_code error;
    fs::remove_all(Root(), error);
    fs::create_directories(downloads);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    FileFrames::Reader reader;
    std::unique_ptr<FileReceiving> receiving;
    TransferLimits limits;
    limits.MaxFileBytes = 64 * 1024;
    while (const auto read = NextRead(input)) {
        reader.Add(read->Bytes);
        while (const auto frame = reader.Next()) {
            if (!receiving) {
                const auto offer = frame->FrameKind == FileFrames::Kind::Offer
                                       ? FileFrames::DecodeOffer(frame->Payload)
                                       : std::nullopt;
                if (!offer || limits.Refusal(*offer)) {
                    return 0;
                }
                receiving = std::make_unique<FileReceiving>(*offer, downloads);
                FileReceiving::Step answer = receiving->Accept();
                while (receiving->Checking()) {
                    answer = receiving->CheckSome();
                }
                if (answer.Ended) {
                    return 0;
                }
                continue;
            }
            const FileReceiving::Step step = receiving->Take(*frame);
            if (receiving->Received() > receiving->Total()) {
                std::abort();
            }
            for (const fs::path& finished : step.Finished) {
                const auto relative = finished.lexically_relative(downloads);
                const auto end = FileFrames::DecodeFileEnd(frame->Payload);
                if (relative.empty() || *relative.begin() == ".." || !end ||
                    Sha256::Of(Contents(finished)) != end->Hash) {
                    std::abort();
                }
            }
            if (step.Ended) {
                return 0;
            }
        }
        if (reader.Broken()) {
            return 0;
        }
    }
    // Nothing beside the download folder.
    for (const auto& entry : fs::directory_iterator(Root())) {
        if (entry.path() != downloads) {
            std::abort();
        }
    }
    return 0;
}
