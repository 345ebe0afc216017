// How long the main window takes to show the online list of a large office, and to narrow it
// to what is typed into its find box, for docs/benchmarks.md: the real window, offscreen.
//
//   grid_fill USERS [REFILLS]
//       Shows an online list of USERS users REFILLS times (as each poll does), then types a
//       name into the grid and narrows it character by character. Prints the median and the
//       longest refill and narrowing, in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    const Spread fill = Of(fills);
    const Spread narrow = Of(narrowings);
    const Spread narrowedFill = Of(narrowedFills);
    std::printf(
        "%d users: refill median %.1f ms, longest %.1f ms; narrowing per character "
        "median %.1f ms, longest %.1f ms; refill while narrowed median %.1f ms, "
        "longest %.1f ms\n",
        users, fill.Median, fill.Longest, narrow.Median, narrow.Longest, narrowedFill.Median,
        narrowedFill.Longest);
    return 0;
}
