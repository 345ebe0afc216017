/*
 * Builds the reminder grid window in code. The constructor lays the grid above a status bar of
 * hints and prepares hidden time and date pickers; FormShow writes the column titles.
 */
#include "client/Schedule.h"

#include <QDateEdit>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimeEdit>

#include "platform/Place.h"
#include "platform/StringGrid.h"
#include "platform/WindowFont.h"

namespace {

// The last panel of a status bar reaches to the bar's right end whatever its own width.
void StatusPanel(QStatusBar* bar, const QString& text, int width, bool last) {
    auto* panel = new QLabel(text, bar);
    panel->setMinimumWidth(width);
    // Equal minimum and maximum pin the width; the last panel has no maximum, so its stretch of 1
    // takes the remaining room.
    if (!last) {
        panel->setMaximumWidth(width);
    }
    bar->addWidget(panel, last ? 1 : 0);
}

}  // namespace

TfrmSchedule::TfrmSchedule(QWidget* parent) : FormDialog(parent) {
    setObjectName(QStringLiteral("TfrmSchedule"));
    setWindowTitle(QStringLiteral("定时设置"));
    setFont(WindowFont());
    resize(463, 224);

    StringGridX = StringGrid(this, 1, ColumnWidths, RowHeight);
    StringGridX->setFrameShape(QFrame::Panel);
    StringGridX->setFrameShadow(QFrame::Sunken);
    StringGridX->setLineWidth(2);
    StringGridX->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Typing or the edit key opens a cell's editor. Double click is left out: the status bar's
    // hint names it for entering date and time.
    StringGridX->setEditTriggers(QAbstractItemView::AnyKeyPressed |
                                 QAbstractItemView::EditKeyPressed);
    // Column 0 is only 6 pixels wide, so the selection starts in column 1, the date.
    StringGridX->setCurrentCell(0, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusPanel(StatusBar, QStringLiteral("[Ctrl+Ins]-增加 [Ctrl+Del]-删除"), 200, false);
    StatusPanel(StatusBar, QStringLiteral("日期和时间双击所在位置录入，备注直接输入"), 50, true);

    auto* layout = Stack(this);
    layout->addWidget(StringGridX);
    layout->addWidget(StatusBar);

    // Children of the window, not of the grid: they are laid over the cell being edited.
    TimePicker = Place(this, new QTimeEdit, 0, 0, 87, 21);
    // Without this, a child made before its window is shown would appear along with it.
    TimePicker->hide();
    DatePicker = Place(this, new QDateEdit, 0, 0, 96, 21);
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    DatePicker->hide();

    FormCreate();
}

void TfrmSchedule::FormCreate() {
    NeedLoad = true;
}

void TfrmSchedule::FormShow() {
    StringGridX->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("备注")});
}
