#pragma once

#include "client/FormDialog.h"

class QDateEdit;
class QStatusBar;
class QTableWidget;
class QTimeEdit;

// The user's schedule of reminders: date, time and note per row, edited in a grid. Its file
// is read the first time the window shows in a run.
class TfrmSchedule : public FormDialog {
  public:
    static constexpr int ColumnWidths[] = {6, 95, 86, 248};
    static constexpr int RowHeight = 21;

    explicit TfrmSchedule(QWidget* parent = nullptr);

    QTableWidget* StringGridX;
    QStatusBar* StatusBar;
    QTimeEdit* TimePicker;
    QDateEdit* DatePicker;
    bool NeedLoad = false;

  private:
    void FormCreate();
    void FormShow() override;
};
