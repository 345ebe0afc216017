// The schedule window and the reminder pass, offscreen, with a test clock, in a working folder
// of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <filesystem>

#include "client/core/ClientState.h"
#include "client/core/ScheduleFile.h"
#include "client/windows/Prompt.h"
#include "client/windows/Schedule.h"
#include "platform/ErrorBox.h"
#include "tests/client/Modal.h"
#include "tests/support/CaseName.h"
#include "tests/support/Gbk.h"
#include "tests/support/GridCells.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestClock.h"

namespace {

using Rows = std::vector<QStringList>;

// Members are built in the order declared and destroyed in reverse. The schedule works on state
// and clock themselves, so both come before it, and a test can change the user name or the time
// after the window exists.
class ScheduleTest : public testing::Test {
  protected:
    ScheduleTest() : home(folder.Path()) {
        state.MyName = Gbk("张三");
        schedule.SetPrompt(&prompt);
        // Error texts are collected instead of shown, so that no box waits for a click and a test
        // can compare them.
        ErrorBox::SetPresenter([this](const QString&, const QString& text) { errors << text; });
    }
    // The presenter is shared by the whole program and captures this fixture, so it has to be
    // taken back before the fixture is gone.
    ~ScheduleTest() override { ErrorBox::SetPresenter(nullptr); }

    QTableWidget& Grid() { return *schedule.StringGridX; }
    // The data rows, four texts each.
    Rows Data() {
        Rows rows;
        // Row and Cell count data rows from 1, while QTableWidget's own calls count from 0. Hence
        // the loop includes rowCount() itself, and the helpers below subtract 1.
        for (int row = 1; row <= Grid().rowCount(); ++row) {
            rows.push_back(Row(Grid(), row));
        }
        return rows;
    }
    // Replaces the grid's contents. Each row must have four texts: status, date, time and note.
    // The grid takes ownership of the items.
    void Fill(const Rows& rows) {
        Grid().setRowCount(static_cast<int>(rows.size()));
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            for (int column = 0; column < 4; ++column) {
                Grid().setItem(row, column, new QTableWidgetItem(rows[row][column]));
            }
        }
        QApplication::processEvents();  // the scroll bars learn the new row count
    }
    void Show() {
        schedule.show();
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&schedule));
    }
    // Moves to (row, column) as the user would, which runs the selection handler.
    void Select(int row, int column) { Grid().setCurrentCell(row - 1, column); }
    // As the grid reports a double-click: it acts on the current cell.
    void DoubleClick(int row, int column) {
        Select(row, column);
        // The signal is emitted directly, so no mouse position has to be worked out and the window
        // need not show that row.
        emit Grid().cellDoubleClicked(row - 1, column);
    }

    TempFolder folder;
    WorkingFolder home;
    ClientState state;
    TestClock clock;  // 2026-12-15 09:05:07
    TfrmSchedule schedule{state, clock};
    TfrmPrompt prompt;
    QStringList errors;
};

// The expected places add up from the first date cell at (9, 24): 96 for the step to column 2, 87
// more for column 3, and 22 for each shown row above. Row 3, column 3 thus gives (192, 68).
TEST_F(ScheduleTest, ThePickersGoOverTheCellEnteredScrolledOrNot) {
    Show();
    Fill(Rows(30, QStringList(4, QString())));
    // Column 2 holds the time, yet the date picker's place follows the entered cell here too.
    Select(1, 2);
    EXPECT_EQ(schedule.DatePicker->pos(), QPoint(6 + 3 + 96, 21 + 3));
    Select(3, 3);
    EXPECT_EQ(schedule.TimePicker->pos(), QPoint(6 + 3 + 96 + 87, 21 + 3 + 2 * 22));
    // Entering a cell only moves the pickers; it takes a double-click to show one.
    EXPECT_FALSE(schedule.DatePicker->isVisible());

    // Scrolled so that row 6 shows first: only the rows shown above the one entered count.
    Grid().verticalScrollBar()->setValue(5);
    ASSERT_EQ(Grid().rowAt(0), 5);
    // Rows 6 and 7 are shown above row 8, which makes the two steps of 22.
    Select(8, 1);
    EXPECT_EQ(schedule.DatePicker->pos(), QPoint(6 + 3, 21 + 3 + 2 * 22));
    Select(2, 1);  // above the shown part: no row counts
    EXPECT_EQ(schedule.DatePicker->pos().y(), 21 + 3);
}

TEST_F(ScheduleTest, TypingInCellsFollowsTheColumnBeingLeft) {
    Fill({QStringList(4, QString()), QStringList(4, QString())});
    // Nothing is checked after this first move, because the column left by it is not set by the
    // test.
    Select(1, 1);
    Select(1, 3);  // left the date: off, also in the note
    EXPECT_EQ(Grid().editTriggers(), QAbstractItemView::NoEditTriggers);
    Select(2, 1);  // left the note: on, also in the date
    EXPECT_NE(Grid().editTriggers(), QAbstractItemView::NoEditTriggers);
    Select(2, 2);  // left the date: off
    EXPECT_EQ(Grid().editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ScheduleTest, ScrollingHidesThePickers) {
    Show();
    // Thirty rows give the scroll bar a range. With only a few, setValue would be clamped and
    // nothing would scroll.
    Fill(Rows(30, QStringList(4, QString())));
    DoubleClick(1, 1);
    ASSERT_TRUE(schedule.DatePicker->isVisible());
    Grid().verticalScrollBar()->setValue(3);
    ASSERT_EQ(Grid().rowAt(0), 3);
    EXPECT_FALSE(schedule.DatePicker->isVisible());
}

// One key press on a filled grid. Rows count from 1, before and after; the notes are numbered so
// that their order afterwards shows which row was added or removed.
struct KeyCase {
    const char* name;
    int rows;  // data rows, their notes "1", "2", ...
    int row, column;
    int key;
    Qt::KeyboardModifiers modifiers;
    QStringList notes;  // afterwards
    int afterRow, afterColumn;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

// ScheduleTest is already a testing::Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ScheduleKeys : public ScheduleTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ScheduleKeys, ChangeTheGridAsTheScheduleWants) {
    const KeyCase& c = GetParam();
    Rows rows;
    for (int row = 1; row <= c.rows; ++row) {
        // Each row gets a date as well, so that an inserted row, which must be empty in all four
        // columns, cannot be mistaken for a copy of its neighbour.
        rows.push_back({QString(), QStringLiteral("2026-12-15"), QString(), QString::number(row)});
    }
    Fill(rows);
    Select(c.row, c.column);
    QTest::keyClick(&Grid(), static_cast<Qt::Key>(c.key), c.modifiers);
    QStringList notes;
    for (int row = 1; row <= Grid().rowCount(); ++row) {
        notes << Cell(Grid(), 3, row);
    }
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(Grid().currentRow() + 1, c.afterRow);
    EXPECT_EQ(Grid().currentColumn(), c.afterColumn);
    // The cursor lands in the inserted row, so afterRow is also the row that has to be empty.
    if (c.key == Qt::Key_Insert && c.modifiers.testFlag(Qt::ControlModifier)) {
        EXPECT_EQ(Row(Grid(), c.afterRow), QStringList(4, QString()));
    }
}

// Ctrl+Ins adds a row below the current one: from row 2 of three, the new one is row 3 and the old
// third becomes the fourth. Ctrl+Del moves the rows below up, but leaves the only row and the
// cursor as they are. Enter on the last note adds no row and goes back to that row's date. Shift
// held as well changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ScheduleKeys,
    testing::Values(
        KeyCase{"enter moves right", 2, 1, 1, Qt::Key_Return, Qt::NoModifier, {"1", "2"}, 1, 2},
        KeyCase{"enter on a note goes to the next date",
                2,
                1,
                3,
                Qt::Key_Return,
                Qt::NoModifier,
                {"1", "2"},
                2,
                1},
        KeyCase{"enter on the last note stays in its row",
                2,
                2,
                3,
                Qt::Key_Enter,
                Qt::ShiftModifier,
                {"1", "2"},
                2,
                1},
        KeyCase{"ctrl ins in the middle",
                3,
                2,
                3,
                Qt::Key_Insert,
                Qt::ControlModifier,
                {"1", "2", "", "3"},
                3,
                1},
        KeyCase{"ctrl ins at the end",
                2,
                2,
                2,
                Qt::Key_Insert,
                Qt::ControlModifier | Qt::ShiftModifier,
                {"1", "2", ""},
                3,
                1},
        KeyCase{"ctrl del in the middle",
                3,
                2,
                1,
                Qt::Key_Delete,
                Qt::ControlModifier,
                {"1", "3"},
                2,
                1},
        KeyCase{
            "ctrl del on the only row", 1, 1, 3, Qt::Key_Delete, Qt::ControlModifier, {"1"}, 1, 3},
        KeyCase{"ins without ctrl", 2, 1, 1, Qt::Key_Insert, Qt::NoModifier, {"1", "2"}, 1, 1}),
    NameOfCase());

// Without a file the window shows one empty row, and that is the row clicked here. The cell and
// its picker get the same value from the clock.
TEST_F(ScheduleTest, DoubleClickingEmptyDateAndTimeCellsFillsThemFromTheClock) {
    Show();
    DoubleClick(1, 1);
    EXPECT_EQ(Cell(Grid(), 1, 1), QStringLiteral("2026-12-15"));
    EXPECT_TRUE(schedule.DatePicker->isVisible());
    EXPECT_EQ(schedule.DatePicker->date(), QDate(2026, 12, 15));
    DoubleClick(1, 2);
    EXPECT_EQ(Cell(Grid(), 2, 1), QStringLiteral("09:05:07"));
    EXPECT_EQ(schedule.TimePicker->time(), QTime(9, 5, 7));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ScheduleTest, DoubleClickingAFilledCellReadsItBackIntoThePicker) {
    Show();
    // Filled after the first showing, because that is when the schedule file is read into the
    // grid.
    Fill({{QString(), QStringLiteral("2027-03-04"), QStringLiteral("18:30"), QString()}});
    DoubleClick(1, 1);
    EXPECT_EQ(schedule.DatePicker->date(), QDate(2027, 3, 4));
    DoubleClick(1, 2);
    // A time without seconds is read as 18:30:00, but the cell must keep its shorter text.
    EXPECT_EQ(schedule.TimePicker->time(), QTime(18, 30, 0));
    // Setting a picker from the program writes nothing.
    EXPECT_EQ(Cell(Grid(), 2, 1), QStringLiteral("18:30"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ScheduleTest, ACellThatIsNoValidDateOrTimeIsReportedAndLeftAsItIs) {
    Show();
    {
        // An unblocked setDate counts as the user's change and can write into the grid, as the
        // next test relies on. Blocked, it only leaves an old value in the picker.
        const QSignalBlocker earlier(schedule.DatePicker);  // a value from before
        schedule.DatePicker->setDate(QDate(2020, 1, 1));
    }
    Fill({{QString(), QStringLiteral("明天"), QStringLiteral("25:00"), QString()}});
    DoubleClick(1, 1);
    DoubleClick(1, 2);
    EXPECT_EQ(errors, (QStringList{QStringLiteral("'明天' is not a valid date."),
                                   QStringLiteral("'25:00' is not a valid time.")}));
    EXPECT_EQ(Cell(Grid(), 1, 1), QStringLiteral("明天"));
    // The time picker is shown although its cell could not be read, so the user can still choose a
    // proper value.
    EXPECT_TRUE(schedule.TimePicker->isVisible());
    EXPECT_EQ(schedule.DatePicker->date(), QDate(2020, 1, 1));
}

TEST_F(ScheduleTest, AUsersPickerChangeWritesTheCellInTheStoredForm) {
    Show();
    DoubleClick(1, 1);
    // Set from outside the window, the new date signals a change just as a user's choice does. It
    // has to differ from the clock's date, since an unchanged value sends no signal.
    schedule.DatePicker->setDate(QDate(2027, 1, 2));
    EXPECT_EQ(Cell(Grid(), 1, 1), QStringLiteral("2027-01-02"));
    DoubleClick(1, 2);
    schedule.TimePicker->setTime(QTime(7, 8, 9));
    EXPECT_EQ(Cell(Grid(), 2, 1), QStringLiteral("07:08:09"));
}

TEST_F(ScheduleTest, ClosingWritesTheFileAndTheFirstShowingReadsIt) {
    Show();
    Fill({{QString(), QStringLiteral("2026-12-15"), QStringLiteral("09:30:00"),
           QStringLiteral("开会，三楼")},
          QStringList(4, QString())});
    schedule.close();
    EXPECT_FALSE(schedule.isVisible());
    // MyName holds the name in GBK, while the file on disk is named as it is spelled here.
    const std::string file = folder.File("张三.dat");
    // The expected bytes are put together by hand, not by ScheduleFile::Save, so a change of the
    // format shows up here. The note is stored in GBK, although the grid holds it as a QString.
    const auto S = [](const std::string& text) {
        return std::string(1, '\x06') + static_cast<char>(text.size()) + text;
    };
    EXPECT_EQ(ReadWholeFile(file), S("Schedule Ver 0.6") + "\x02\x02" + S("") + S("2026-12-15") +
                                       S("09:30:00") + S(Gbk("开会，三楼")) + S("") + S("") +
                                       S("") + S(""));

    // A second window for the same user, which has to find what the first one wrote on closing.
    TfrmSchedule another(state, clock);
    EXPECT_EQ(another.StringGridX->rowCount(), 1);  // nothing read before the first showing
    another.show();
    // Checked right after show(), with no wait for events: the file is read while the window is
    // being shown.
    EXPECT_EQ(another.StringGridX->rowCount(), 2);
    EXPECT_EQ(Cell(*another.StringGridX, 3, 1), QStringLiteral("开会，三楼"));
    another.close();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ScheduleTest, AFileCutInARowIsReportedOnceAndKeepsWhatWasRead) {
    const std::string whole = [&] {
        // The last argument would only appear in an error message, so any text does.
        ScheduleFile::Save(folder.File("张三.dat"),
                           {{"", "2026-12-15", "10:00:00", "a"}, {"", "2026-12-16", "", "b"}}, "x");
        return ReadWholeFile(folder.File("张三.dat"));
    }();
    // The last five bytes are the note "b", three bytes, and the empty time, two. The cut falls
    // between two cells, so the second row keeps its date and has no time or note.
    WriteWholeFile(folder.File("张三.dat"), whole.substr(0, whole.size() - 5));
    Show();
    // The full stop is added on the way to the error box; the StreamError itself reads "Stream
    // read error".
    EXPECT_EQ(errors, QStringList{QStringLiteral("Stream read error.")});
    EXPECT_EQ(Data(), (Rows{{"", "2026-12-15", "10:00:00", "a"}, {"", "2026-12-16", "", ""}}));
    // Hidden, not closed: closing would write the file. The second showing must not read it again,
    // so the error count stays at one.
    schedule.hide();
    Show();
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(ScheduleTest, AFileWhoseCountIsBelowOneShowsOneEmptyRow) {
    // A banner "x", then the count 0. The length is given because the last byte is zero and would
    // end a plain literal early. The unfamiliar banner brings no error.
    WriteWholeFile(folder.File("张三.dat"), std::string("\x06\x01x\x02\x00", 5));
    Show();
    EXPECT_EQ(Data(), Rows{QStringList(4, QString())});
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ScheduleTest, ANameThatIsNoFileNameReadsNothingAndASecondCloseClosesAfterTheFailure) {
    // Changed after the window was built, which works because the name is looked up when the file
    // is read or written.
    state.MyName = "../schedule";
    WriteWholeFile(folder.File("../schedule.dat"), "not to be touched");
    Show();
    EXPECT_TRUE(errors.isEmpty());
    // A name that gives no file is passed over in silence when reading, but closing has rows to
    // save, so here it is an error and the window stays open.
    schedule.close();
    EXPECT_TRUE(schedule.isVisible());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Cannot create file ../schedule.dat.")});
    schedule.close();
    EXPECT_FALSE(schedule.isVisible());
    EXPECT_EQ(ReadWholeFile(folder.File("../schedule.dat")), "not to be touched");
    // This file lies beside the test's folder, not in it, so the test removes it itself.
    std::filesystem::remove(folder.File("../schedule.dat"));
}

TEST_F(ScheduleTest, ASaveThatFailsKeepsTheWindowOpenAndTheRows) {
    std::filesystem::create_directory(folder.File("张三.dat"));  // no file can take its name
    schedule.NeedLoad = false;  // reading is not what this test is about
    Show();
    Fill({{QString(), QStringLiteral("2026-12-15"), QString(), QStringLiteral("kept")}});
    schedule.close();
    EXPECT_TRUE(schedule.isVisible());
    EXPECT_EQ(errors, QStringList{QStringLiteral("Cannot create file 张三.dat.")});
    EXPECT_EQ(Cell(Grid(), 3, 1), QStringLiteral("kept"));
    // After one failed save the next close goes through, so a user whose file cannot be written is
    // not held in the window.
    schedule.close();
    EXPECT_FALSE(schedule.isVisible());
}

// The reminder pass at the poll tick.
class Reminders : public ScheduleTest {
  protected:
    // Answers the prompt each time it shows, in order.
    void AnswerPrompts(std::vector<std::function<void()>> answers) {
        pending = std::move(answers);
        Next();
    }
    void Next() {
        if (pending.empty()) {
            return;
        }
        // Copied and taken off the list before waiting, so the answer held by the callback does
        // not depend on what happens to pending.
        auto answer = pending.front();
        pending.erase(pending.begin());
        AnswerWhenReady([this] { return QApplication::activeModalWidget() == &prompt; },
                        [this, answer] {
                            // Noted before the answer runs, while the prompt still shows this row.
                            // The form is "date time|note".
                            shown << prompt.LabelDateTime->text() + QLatin1Char('|') +
                                         prompt.MemoPrompt->toPlainText();
                            answer();
                            // The wait for the next prompt starts only after this answer has
                            // closed the current one; otherwise the same showing could be answered
                            // twice.
                            Next();
                        });
    }

    std::vector<std::function<void()>> pending;
    QStringList shown;
};

TEST_F(Reminders, RowsDueInOneMinuteFireInOrderEachAfterThePromptBeforeCloses) {
    Fill({{QString(), "2026-12-15", "09:05:00", "第一"},
          {QString(), "2026-12-15", "09:06:00", "later"},
          {QString(), "2026-12-15", "09:05:59", "第二"}});
    AnswerPrompts({[this] {
                       // Rows are marked one at a time as their turn comes, not all at the start
                       // of the pass.
                       EXPECT_EQ(Cell(Grid(), 0, 3), QString());  // not yet
                       prompt.CloseBtn->click();
                   },
                   [this] { prompt.close(); }});
    // Each is told, for the desktop's notice, before its prompt shows.
    QStringList told;
    schedule.OnReminder = [&](const QString& note) {
        // The number is how many prompts had been noted by then: 0 for the first and 1 for the
        // second, which puts each notice before its own prompt.
        told << note + QString::number(shown.size());
    };
    schedule.CheckReminders();
    EXPECT_EQ(shown, (QStringList{"2026-12-15 09:05:00|第一", "2026-12-15 09:05:59|第二"}));
    EXPECT_EQ(told, (QStringList{"第一0", "第二1"}));
    EXPECT_EQ(Cell(Grid(), 0, 1), QStringLiteral("*"));
    EXPECT_EQ(Cell(Grid(), 0, 2), QString());
    EXPECT_EQ(Cell(Grid(), 0, 3), QStringLiteral("*"));
}

TEST_F(Reminders, APromptClosedAfterTheMinuteLeavesTheNextRowUnfiredForGood) {
    Fill({{QString(), "2026-12-15", "09:05:00", "one"},
          {QString(), "2026-12-15", "09:05:30", "two"}});
    AnswerPrompts({[this] {
        // The clock moves to 09:06:01 inside the first prompt. Row two, set for 09:05:30, is then
        // past its minute, so the pass must read the time again for each row.
        clock.Set({2026, 12, 15, 9, 6, 1});
        prompt.close();
    }});
    schedule.CheckReminders();
    // A later pass does not catch up on a missed row, and no answer is left for a prompt here.
    schedule.CheckReminders();
    EXPECT_EQ(shown, QStringList{"2026-12-15 09:05:00|one"});
    EXPECT_EQ(Cell(Grid(), 0, 2), QString());
}

TEST_F(Reminders, ATickDuringAnOpenPromptNeitherFiresTwiceNorFails) {
    Fill({{QString(), "2026-12-15", "09:05:00", "one"},
          {QString(), "2026-12-15", "09:05:00", "two"}});
    // The next answer is set up only when this one returns, so the inner pass has to come back
    // without a prompt of its own. The outer pass then goes on to row two.
    AnswerPrompts({[this] {
                       schedule.CheckReminders();  // the poll ticks on inside the prompt
                       prompt.close();
                   },
                   [this] { prompt.close(); }});
    schedule.CheckReminders();
    schedule.CheckReminders();  // the second tick of the minute finds both fired
    EXPECT_EQ(shown, (QStringList{"2026-12-15 09:05:00|one", "2026-12-15 09:05:00|two"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Reminders, AFiredRowStaysFiredWhenItsTimeIsChanged) {
    Fill({{QStringLiteral("*"), "2026-12-15", "09:05:00", "done"}});
    schedule.CheckReminders();
    Grid().item(0, 2)->setText(QStringLiteral("09:07:00"));
    // Time and clock now agree again at 09:07, so only the "*" keeps the row from firing.
    clock.Set({2026, 12, 15, 9, 7, 0});
    schedule.CheckReminders();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(prompt.isVisible());
}

}  // namespace
