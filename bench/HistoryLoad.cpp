// The client's history at a million lines: a database of LINES lines of mixed Chinese and
// Latin chat (a million unless told) is written in FOLDER, then
//   - searches for words of 1, 2, 3 and 6 characters taken from the lines, timed;
//   - single lines written one after another on the full database, timed (what one line said
//     in a call costs the writer), and the store's upkeep after every ten of them, timed apart
//     (the writer runs it when the conversation pauses);
//   - lines handed to the history's writer thread, timed: what the conversation pays;
// and the database's size is read.
//
//   history_load FOLDER [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/Samples.h"
#include "client/core/HistoryRecorder.h"
#include "client/core/HistoryStore.h"
#include "client/core/HistoryText.h"

namespace {

using Samples::Milliseconds;
using Samples::Report;

using Steady = std::chrono::steady_clock;

// Common characters of office chat, and the Latin words that come up in it.
const std::string Characters =
    "的一是在不了有和人这中大为上个我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过"
    "子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两"
    "体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新"
    "线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已"
    "通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较"
    "将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处府研专周会议报告版本测试";
const std::vector<std::string> LatinWords = {
    "OK",     "meeting", "release", "build",  "server", "patch", "review",  "lunch", "QA",
    "v2.1",   "Tuesday", "deploy",  "budget", "PDF",    "Excel", "ticket",  "bug",   "hotfix",
    "commit", "branch",  "sprint",  "demo",   "VPN",    "email", "invoice", "ppt",   "wiki"};

std::vector<std::string> SplitCharacters(const std::string& text) {
    std::vector<std::string> split;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        split.push_back(text.substr(at, 3));
    }
    return split;
}

// A substring of `length` characters of `text`, at a random character.
std::string Piece(const std::string& text, std::size_t length, std::mt19937& random) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const auto lead = static_cast<unsigned char>(text[at]);
        at += lead < 0x80 ? 1 : lead >= 0xe0 ? 3 : 2;
    }
    starts.push_back(text.size());
    if (starts.size() <= length) {
        return text;
    }
    const std::size_t first =
        std::uniform_int_distribution<std::size_t>(0, starts.size() - 1 - length)(random);
    return text.substr(starts[first], starts[first + length] - starts[first]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [LINES]\n", argv[0]);
        return 2;
    }
    const std::size_t lineCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
    const std::string fileName = std::string(argv[1]) + "/history.db";
    std::filesystem::remove(fileName);
    std::mt19937 random(20261217);
    const std::vector<std::string> characters = SplitCharacters(Characters);
    const auto line = [&] {
        std::string text;
        const int words = std::uniform_int_distribution<int>(2, 7)(random);
        for (int word = 0; word < words; ++word) {
            if (std::uniform_int_distribution<int>(0, 9)(random) < 7) {
                const int length = std::uniform_int_distribution<int>(2, 6)(random);
                for (int c = 0; c < length; ++c) {
                    text += characters[std::uniform_int_distribution<std::size_t>(
                        0, characters.size() - 1)(random)];
                }
            } else {
                text += LatinWords[std::uniform_int_distribution<std::size_t>(
                    0, LatinWords.size() - 1)(random)];
            }
            text += word + 1 < words ? (text.back() & 0x80 ? "，" : " ") : "";
        }
        return text;
    };
    const char* peers[] = {"bob", "carol", "张三", "李四", "dave"};

    auto store = std::make_unique<HistoryStore>(fileName);
    std::vector<std::string> kept;
    const auto started = Steady::now();
    std::vector<HistoryEntry> batch;
    for (std::size_t i = 0; i < lineCount; ++i) {
        HistoryEntry entry;
        entry.At = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 20'000;
        entry.Peer = peers[i / 40 % 5];
        entry.Thread = entry.Peer + "@" + std::to_string(i / 40);
        entry.Who = i % 2 == 0 ? entry.Peer : "alice";
        entry.Proven = true;
        entry.Text = line();
        if (i % 997 == 0) {
            kept.push_back(entry.Text);
        }
        batch.push_back(std::move(entry));
        if (batch.size() == 1000) {
            store->AddLines(batch);
            batch.clear();
        }
    }
    store->AddLines(batch);
    store->Tidy();
    std::printf("lines=%zu written in %.1f s, %.1f MB (%.1f MB per million lines)\n", lineCount,
                std::chrono::duration<double>(Steady::now() - started).count(),
                static_cast<double>(std::filesystem::file_size(fileName)) / 1e6,
                static_cast<double>(std::filesystem::file_size(fileName)) / 1e6 * 1e6 /
                    static_cast<double>(lineCount));

    for (const std::size_t length : {1u, 2u, 3u, 6u}) {
        std::vector<double> samples;
        std::size_t found = 0;
        for (int query = 0; query < 200; ++query) {
            const std::string& text = kept[static_cast<std::size_t>(query * 7) % kept.size()];
            const std::string word = Piece(text, length, random);
            const auto searched = Steady::now();
            found += store->Search(word, 200).size();
            samples.push_back(Milliseconds(Steady::now() - searched));
        }
        const std::string what = "search, " + std::to_string(length) + " character" +
                                 (length == 1 ? "" : "s") + " (" + std::to_string(found / 200) +
                                 " results on average)";
        Report(what.c_str(), samples);
    }

    // A line bob says in a call of its own, after everything above.
    const auto said = [&](std::int64_t at, const char* thread) {
        HistoryEntry entry;
        entry.At = at;
        entry.Peer = "bob";
        entry.Thread = thread;
        entry.Who = "bob";
        entry.Text = line();
        return entry;
    };
    std::vector<double> writes;
    std::vector<double> tidyings;
    for (int i = 0; i < 1000; ++i) {
        const HistoryEntry entry = said(1'800'000'000'000 + i, "bob@last");
        const auto written = Steady::now();
        store->AddLine(entry);
        writes.push_back(Milliseconds(Steady::now() - written));
        // The writer tidies when the conversation pauses; here, after every ten lines.
        if (i % 10 == 9) {
            const auto tidied = Steady::now();
            store->Tidy();
            tidyings.push_back(Milliseconds(Steady::now() - tidied));
        }
    }
    Report("one line written", writes);
    Report("upkeep after ten lines, at a pause", tidyings);
    const std::string trouble = store->TakeTrouble();
    if (!trouble.empty()) {
        std::printf("trouble: %s\n", trouble.c_str());
        return 1;
    }
    store.reset();  // the writer's connection takes over

    // What the conversation pays: handing a line to the writer's thread.
    std::vector<double> handings;
    {
        HistoryRecorder recorder(
            fileName, [](const std::string& what) { std::printf("trouble: %s\n", what.c_str()); });
        for (int i = 0; i < 1000; ++i) {
            HistoryEntry entry = said(1'900'000'000'000 + i, "bob@handed");
            const auto handed = Steady::now();
            recorder.Line(std::move(entry));
            handings.push_back(Milliseconds(Steady::now() - handed));
        }
    }
    Report("one line handed to the writer", handings);
    return 0;
}
