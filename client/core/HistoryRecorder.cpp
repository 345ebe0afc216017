/*
 * Queues history writes and carries them out in order on one background thread. The public calls
 * wrap their work as jobs for Hand; Write swaps the whole queue out under guard_ and works through
 * it unlocked, so handing over does not wait for the database. changed_ serves both directions: it
 * wakes the writer for jobs or the end, and Flush when a batch is done.
 */
#include "client/core/HistoryRecorder.h"

#include <utility>
#include <vector>

// writer_ is declared last, so the other members exist before its thread uses them.
HistoryRecorder::HistoryRecorder(std::string fileName,
                                 std::function<void(const std::string&)> onTrouble)
    : store_(std::move(fileName)), onTrouble_(std::move(onTrouble)), writer_([this] { Write(); }) {}

HistoryRecorder::~HistoryRecorder() {
    {
        const std::lock_guard<std::mutex> lock(guard_);
        ending_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void HistoryRecorder::Hand(Job job) {
    {
        const std::lock_guard<std::mutex> lock(guard_);
        jobs_.push_back(std::move(job));
        ++handed_;
    }
    changed_.notify_all();
}

void HistoryRecorder::Line(HistoryEntry line) {
    Hand({nullptr, true, std::move(line)});
}

void HistoryRecorder::BoardMessage(std::int64_t at, std::string author, std::string text) {
    Hand({[at, author = std::move(author), text = std::move(text)](HistoryStore& store) {
              store.AddBoardMessage(at, author, text);
          },
          false,
          {}});
}

void HistoryRecorder::Call(HistoryCall call) {
    Hand({[call = std::move(call)](HistoryStore& store) { store.AddCall(call); }, false, {}});
}

void HistoryRecorder::Clear() {
    Hand({[](HistoryStore& store) { store.Clear(); }, false, {}});
}

void HistoryRecorder::Flush() {
    std::unique_lock<std::mutex> lock(guard_);
    // Jobs handed over later do not prolong the wait.
    const std::size_t target = handed_;
    changed_.wait(lock, [&] { return written_ >= target; });
}

// Takes every job waiting; a run of lines goes to the store in one commit. Once nothing more
// came for TidyAfter, the store's upkeep runs.
void HistoryRecorder::Write() {
    std::unique_lock<std::mutex> lock(guard_);
    for (;;) {
        const auto waiting = [&] { return ending_ || !jobs_.empty(); };
        // False means TidyAfter passed with no job and no ending. Upkeep runs unlocked, then the
        // queue is looked at again.
        if (untidy_ && !changed_.wait_for(lock, TidyAfter, waiting)) {
            untidy_ = false;
            lock.unlock();
            store_.Tidy();
            lock.lock();
            continue;
        }
        changed_.wait(lock, waiting);
        // Woken with no jobs means ending_ is set; jobs still queued at the end are written first.
        if (jobs_.empty()) {
            return;
        }
        std::deque<Job> taken;
        taken.swap(jobs_);
        lock.unlock();
        std::vector<HistoryEntry> lines;
        const auto writeLines = [&] {
            if (!lines.empty()) {
                store_.AddLines(lines);
                lines.clear();
            }
        };
        for (Job& job : taken) {
            if (job.IsLine) {
                lines.push_back(std::move(job.Said));
                continue;
            }
            // Waiting lines go first to keep the order: line, line, Clear, line becomes a commit,
            // the clearing, and another commit.
            writeLines();
            job.Work(store_);
        }
        writeLines();
        const std::string trouble = store_.TakeTrouble();
        if (!trouble.empty() && onTrouble_) {
            onTrouble_(trouble);
        }
        lock.lock();
        untidy_ = true;
        // Counted only after the store is done, since Flush relies on it.
        written_ += taken.size();
        changed_.notify_all();
    }
}
