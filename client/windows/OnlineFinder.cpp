/*
 * Hides the grid rows that do not hold the box's text, driven by one event filter set on both the
 * grid and the box. Text that reaches the grid goes to Open, whose setText emits textChanged, and
 * that signal runs Apply, or Close once the box is empty. The rows' hidden flags are the only
 * record of the search, and Apply and Move read them back from the grid.
 */
#include "client/windows/OnlineFinder.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "platform/ErrorBox.h"
#include "platform/Handler.h"

namespace {

bool Holds(const QTableWidget* grid, int row, int column, const QString& text) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item != nullptr && item->text().contains(text, Qt::CaseInsensitive);
}

// A key that types text into a find box rather than moving or acting.
bool Types(const QKeyEvent* key) {
    // Judges the text, not the key code: arrows give none, and Enter, Escape and Backspace give
    // control characters, which isPrint refuses.
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint() &&
           (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
}

}  // namespace

OnlineFinder::OnlineFinder(QTableWidget* grid, QLineEdit* box)
    : QObject(grid), grid_(grid), box_(box) {
    box_->hide();
    box_->setPlaceholderText(QStringLiteral("查找姓名或备注"));
    box_->installEventFilter(this);
    grid_->installEventFilter(this);
    // An input method composes in the grid too, so that the first character may be Chinese.
    grid_->setAttribute(Qt::WA_InputMethodEnabled);
    OnSignal(box_, &QLineEdit::textChanged, this, [this] {
        if (box_->text().isEmpty()) {
            Close();
        } else {
            Apply();
        }
    });
}

void OnlineFinder::Apply() {
    // Spaces alone keep the box open, since it is not empty, but they trim to nothing and so hide
    // no row.
    const QString text = box_->text().trimmed();
    int first = -1;
    for (int row = 0; row < grid_->rowCount(); ++row) {
        const bool shown = text.isEmpty() || Holds(grid_, row, NameColumn, text) ||
                           Holds(grid_, row, RemarkColumn, text);
        if (grid_->isRowHidden(row) == shown) {
            grid_->setRowHidden(row, !shown);
        }
        if (shown && first < 0 && grid_->item(row, NameColumn) != nullptr) {
            first = row;
        }
    }
    const int chosen = grid_->currentRow();
    // With rows 2 and 4 shown, a choice on row 0 moves to 2, while one on row 4 stays.
    if (!text.isEmpty() && first >= 0 && (chosen < 0 || grid_->isRowHidden(chosen))) {
        grid_->setCurrentCell(first, 0);
    }
}

void OnlineFinder::Open(const QString& typed) {
    box_->show();
    box_->setFocus();
    box_->setText(box_->text() + typed);
}

void OnlineFinder::Close() {
    // Unblocked, clear would emit textChanged with an empty text and run Close a second time
    // inside this one. The box is emptied before Apply, which then shows every row.
    box_->blockSignals(true);
    box_->clear();
    box_->blockSignals(false);
    box_->hide();
    Apply();
    grid_->setFocus();
}

void OnlineFinder::Move(int step) {
    // With no row chosen currentRow is -1, so Down starts at row 0 and Up finds nothing. There is
    // no wrapping at either end.
    for (int row = grid_->currentRow() + step; row >= 0 && row < grid_->rowCount(); row += step) {
        if (!grid_->isRowHidden(row) && grid_->item(row, NameColumn) != nullptr) {
            grid_->setCurrentCell(row, 0);
            return;
        }
    }
}

bool OnlineFinder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress &&
        Types(static_cast<QKeyEvent*>(event))) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        ErrorBox::Guard([this, typed] { Open(typed); });
        return true;
    }
    if (watched == grid_ && event->type() == QEvent::InputMethod) {
        const QString typed = static_cast<QInputMethodEvent*>(event)->commitString();
        // While a text is still being composed the commit string is empty, and the event goes on
        // to the grid.
        if (!typed.isEmpty()) {
            ErrorBox::Guard([this, typed] { Open(typed); });
            return true;
        }
    }
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Up:
                ErrorBox::Guard([this] { Move(-1); });
                return true;
            case Qt::Key_Down:
                ErrorBox::Guard([this] { Move(1); });
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // Every row shows again, the chosen one still chosen, and it is called.
                ErrorBox::Guard([this] {
                    Close();
                    if (OnCall) {
                        OnCall();
                    }
                });
                return true;
            case Qt::Key_Escape:
                ErrorBox::Guard([this] { Close(); });
                return true;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}
