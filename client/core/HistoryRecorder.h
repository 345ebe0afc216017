#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "client/core/HistoryStore.h"

// Writes the history on a thread of its own, so that keeping a line never holds up showing it.
// What is handed over is written in the order given; lines that wait together go in one
// commit. The database is opened by the first thing written.
class HistoryRecorder {
  public:
    // The store's upkeep waits for the conversation to pause this long.
    static constexpr std::chrono::milliseconds TidyAfter{1000};

    // `onTrouble` hears, on the writer's thread, what went wrong with the database, once for
    // each thing that did.
    HistoryRecorder(std::string fileName, std::function<void(const std::string&)> onTrouble);
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;
    // Writes everything handed over, then ends the thread.
    ~HistoryRecorder();

    void Line(HistoryEntry line);
    void BoardMessage(std::int64_t at, std::string author, std::string text);
    void Call(HistoryCall call);
    void Clear();
    // Returns once everything handed over before it is written.
    void Flush();

  private:
    struct Job {
        std::function<void(HistoryStore&)> Work;
        bool IsLine = false;
        HistoryEntry Said;
    };

    void Hand(Job job);
    void Write();

    HistoryStore store_;
    std::function<void(const std::string&)> onTrouble_;
    std::mutex guard_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::size_t handed_ = 0;
    std::size_t written_ = 0;
    bool ending_ = false;
    bool untidy_ = false;
    std::thread writer_;
};
