// How long the main window takes to show the online list of a large office, and to narrow it
// to what is typed into its find box, for docs/benchmarks.md: the real window, offscreen.
//
//   grid_fill USERS [REFILLS]
//       Shows an online list of USERS users REFILLS times (as each poll does), then types a
//       name into the grid and narrows it character by character, then applies REFILLS
//       changes of one user each as the server sends them (read, applied to the rows held,
//       shown). Prints the median and the longest of each, in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/core/PresenceProtocol.h"
#include "client/windows/Main.h"
#include "platform/GbkText.h"

namespace {

struct Spread {
    double Median = 0;
    double Longest = 0;
};

Spread Of(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

PresenceReply::OnlineList Office(int users) {
    PresenceReply::OnlineList list;
    for (int user = 1; user <= users; ++user) {
        list.Rows.push_back(
            {"10.0." + std::to_string(user / 250) + "." + std::to_string(user % 250),
             ToGbk(QStringLiteral("同事%1").arg(user)), ToGbk(QStringLiteral("男")),
             ToGbk(QStringLiteral("第%1组").arg(user % 97))});
    }
    return list;
}

// A changes answer as the server sends it: the whole office once, or one user's new remark.
std::string ChangesAnswer(const PresenceReply::OnlineList& list, int version, int changed) {
    std::string body = "OldMsg7." + std::to_string(version) + '\x11';
    const auto row = [&](const std::vector<MessageText>& fields, const std::string& remark) {
        body += fields[0] + '\x11' + fields[1] + '\x11' + fields[2] + '\x11' + remark + '\x11' +
                "5555\x11\x12";
    };
    if (changed < 0) {
        body += '=';
        for (const auto& fields : list.Rows) {
            row(fields, fields[3]);
        }
    } else {
        body += '+';
        row(list.Rows[static_cast<std::size_t>(changed)], "v" + std::to_string(version));
    }
    return "Changes:" + std::to_string(body.size()) + '\x11' + body;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s USERS [REFILLS]\n", argv[0]);
        return 2;
    }
    const int users = std::atoi(argv[1]);
    const int refills = argc > 2 ? std::atoi(argv[2]) : 20;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TfrmKelvamC form;
    form.SkipFirstActivation();  // no log-on: only the window is measured
    form.show();
    const PresenceReply::OnlineList list = Office(users);
    std::vector<double> fills;
    for (int refill = 0; refill < refills; ++refill) {
        QElapsedTimer clock;
        clock.start();
        form.ShowOnline(list);
        QApplication::processEvents();  // the repaint belongs to the refill
        fills.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    auto* find = form.findChild<QLineEdit*>(QStringLiteral("EditFind"));
    std::vector<double> narrowings;
    const QString typed = QStringLiteral("同事4321");
    find->show();
    for (int length = 1; length <= typed.size(); ++length) {
        QElapsedTimer clock;
        clock.start();
        find->setText(typed.left(length));
        QApplication::processEvents();
        narrowings.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::vector<double> narrowedFills;
    for (int refill = 0; refill < refills; ++refill) {
        QElapsedTimer clock;
        clock.start();
        form.ShowOnline(list);
        QApplication::processEvents();
        narrowedFills.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    find->clear();
    find->hide();
    ClientState state;
    PresenceProtocol presence(state);
    form.ShowOnline(presence.Read(ChangesAnswer(list, 1, -1)).Online);
    std::vector<double> changes;
    for (int change = 0; change < refills; ++change) {
        const std::string answer = ChangesAnswer(list, change + 2, (change * 7919) % users);
        QElapsedTimer clock;
        clock.start();
        form.ShowOnline(presence.Read(answer).Online);
        QApplication::processEvents();
        changes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const Spread fill = Of(fills);
    const Spread change = Of(changes);
    const Spread narrow = Of(narrowings);
    const Spread narrowedFill = Of(narrowedFills);
    std::printf(
        "%d users: refill median %.1f ms, longest %.1f ms; narrowing per character "
        "median %.1f ms, longest %.1f ms; refill while narrowed median %.1f ms, "
        "longest %.1f ms; one change applied median %.1f ms, longest %.1f ms\n",
        users, fill.Median, fill.Longest, narrow.Median, narrow.Longest, narrowedFill.Median,
        narrowedFill.Longest, change.Median, change.Longest);
    return 0;
}
