#pragma once

#include <functional>

#include <optional>
#include <string>

#include "client/windows/FormDialog.h"

class Clock;
class QDateEdit;
class QStatusBar;
class QTableWidget;
class QTimeEdit;
class TfrmPrompt;
struct ClientState;

// The user's schedule of reminders: date, time and note per row, edited in a grid, kept in
// the file named after the user. Its file is read the first time the window shows in a run and
// written every time it closes; the reminder pass fires the rows of the current minute.
class TfrmSchedule : public FormDialog {
  public:
    static constexpr int ColumnWidths[] = {6, 95, 86, 248};
    static constexpr int RowHeight = 21;

    TfrmSchedule(const ClientState& state, const Clock& clock, QWidget* parent = nullptr);

    // The prompt the reminders show in; it is made after this window.
    void SetPrompt(TfrmPrompt* prompt) { prompt_ = prompt; }

    QTableWidget* StringGridX;
    QStatusBar* StatusBar;
    QTimeEdit* TimePicker;
    QDateEdit* DatePicker;
    bool NeedLoad = false;

    void LoadSchedule();
    void SaveSchedule();
    void CheckReminders();
    // A reminder comes due, with its note: told before its prompt waits for the user.
    std::function<void(const QString& note)> OnReminder;

    // The handlers, by the grid's and the pickers' events.
    void StringGridXSelectCell(int column, int row, int columnLeft);
    void StringGridXTopLeftChanged();
    void StringGridXDblClick();
    // True when the key was the schedule's (Enter, Ctrl+Ins, Ctrl+Del).
    bool StringGridXKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void DatePickerChange();
    void TimePickerChange();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

  private:
    void FormCreate();
    void FormShow() override;
    bool FormCloseQuery();
    // The user's schedule file in the working folder; none for a name that is no file name.
    std::optional<std::string> ScheduleFileName() const;
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);

    const ClientState& state_;
    const Clock& clock_;
    TfrmPrompt* prompt_ = nullptr;
    // A save that failed: the close right after it closes the window all the same.
    bool saveFailed_ = false;
};
