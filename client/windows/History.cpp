/*
 * Searches the stored conversations as the user types and shows the matches in a table. Find is
 * the centre: it takes entries from the store into results_ and fills one table row for each, so a
 * row number is also an index into results_. Choosing a row makes ShowContext read the
 * neighbouring entries by Id, while copying and exporting work from results_ alone. Reading goes
 * through the store this dialog opens; clearing and the keep switch go through the shared
 * history_.
 */
#include "client/windows/History.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "client/session/ConversationHistory.h"
#include "platform/ErrorBox.h"
#include "platform/Handler.h"
#include "platform/WindowFont.h"

namespace {

constexpr int TextColumn = 2;

// Takes milliseconds since the Unix epoch and gives local time, cut to the minute.
QString When(std::int64_t at) {
    return QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Board and file entries return before Proven is looked at, so the unproven prefix appears only on
// the other kinds.
QString Who(const HistoryEntry& entry) {
    const QString who = QString::fromStdString(entry.Who);
    if (entry.What == HistoryEntry::Kind::Board) {
        return QStringLiteral("留言 ") + who;
    }
    if (entry.What == HistoryEntry::Kind::File) {
        return QStringLiteral("文件 ") + who;
    }
    return entry.Proven ? who : QStringLiteral("未验证：") + who;
}

// Paints the line with every place that holds the search marked, as a find box marks it.
class MarkedText : public QStyledItemDelegate {
  public:
    // The search field is borrowed, not copied: each paint reads its text of that moment, so the
    // field must live as long as the delegate paints.
    MarkedText(const QLineEdit* find, QObject* parent) : QStyledItemDelegate(parent), find_(find) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString needle = find_->text().trimmed();
        const QString text = index.data().toString();
        // The empty case must leave here: an empty needle is found everywhere without moving on,
        // and the loop below would never end.
        if (needle.isEmpty() || !text.contains(needle, Qt::CaseInsensitive)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style first draws the cell with its text removed, which gives the background and
        // selection; the text is then drawn over it piece by piece.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.widget->style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        painter->save();
        const QRect area = option.rect.adjusted(3, 0, -3, 0);
        const QFontMetrics metrics(option.font);
        int x = area.left();
        int from = 0;
        // Each turn draws the plain text before a match, then the match on its coloured ground,
        // and moves x by the widths drawn. For "abcabc" and "bc": "a", marked "bc" and from = 3,
        // then "a", marked "bc" and from = 6, which leaves an empty tail.
        for (int at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(needle, from, Qt::CaseInsensitive)) {
            const QString before = text.mid(from, at - from);
            painter->drawText(QRect(x, area.top(), area.right() - x, area.height()),
                              Qt::AlignVCenter, before);
            x += metrics.horizontalAdvance(before);
            // Taken from the text, not from the needle, so that a match in another letter case is
            // shown as it was written.
            const QString match = text.mid(at, needle.size());
            const QRect marked(x, area.top() + 2, metrics.horizontalAdvance(match),
                               area.height() - 4);
            painter->fillRect(marked, QColor(255, 230, 120));
            painter->drawText(QRect(x, area.top(), area.right() - x, area.height()),
                              Qt::AlignVCenter, match);
            x += marked.width();
            from = at + static_cast<int>(needle.size());
        }
        // Earlier pieces may already have passed the right edge of a narrow cell; the width is
        // then held at zero instead of going negative.
        painter->drawText(QRect(x, area.top(), std::max(0, area.right() - x), area.height()),
                          Qt::AlignVCenter, text.mid(from));
        painter->restore();
    }

  private:
    const QLineEdit* find_;
};

}  // namespace

TfrmHistory::TfrmHistory(ConversationHistory& history, QWidget* parent)
    : QDialog(parent), history_(history) {
    setObjectName(QStringLiteral("TfrmHistory"));
    setWindowTitle(QStringLiteral("历史记录"));
    setFont(WindowFont());
    resize(640, 480);

    EditFind = new QLineEdit;
    EditFind->setPlaceholderText(QStringLiteral("查找：输入要找的字或词"));
    EditFind->setClearButtonEnabled(true);
    GridResults = new QTableWidget(0, 3);
    GridResults->setHorizontalHeaderLabels(
        {QStringLiteral("时间"), QStringLiteral("谁"), QStringLiteral("内容")});
    GridResults->horizontalHeader()->setStretchLastSection(true);
    GridResults->verticalHeader()->hide();
    GridResults->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridResults->setSelectionMode(QAbstractItemView::SingleSelection);
    GridResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridResults->setColumnWidth(0, 130);
    GridResults->setColumnWidth(1, 110);
    // The delegate keeps the pointer to EditFind, so the field has to be created before this.
    GridResults->setItemDelegateForColumn(TextColumn, new MarkedText(EditFind, this));
    MemoContext = new QTextEdit;
    MemoContext->setReadOnly(true);
    MemoContext->setFixedHeight(150);
    CBKeep = new QCheckBox(QStringLiteral("记录历史"));
    // Set before the toggled signal is connected, so building the window does not write the
    // setting back.
    CBKeep->setChecked(history_.Keeping());
    LabelCount = new QLabel;
    ExportBtn = new QPushButton(QStringLiteral("导出"));
    ClearBtn = new QPushButton(QStringLiteral("清除历史"));
    ClearBtn->setStyleSheet(QStringLiteral("color: red"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CBKeep);
    buttons->addWidget(LabelCount, 1);
    buttons->addWidget(ExportBtn);
    buttons->addWidget(ClearBtn);
    // The widgets above were made without a parent; the dialog becomes their parent, and so their
    // owner, through this layout.
    auto* window = new QVBoxLayout(this);
    window->addWidget(EditFind);
    window->addWidget(GridResults, 1);
    window->addWidget(MemoContext);
    window->addLayout(buttons);

    // Ctrl+C in the results copies the chosen one, as the export writes it.
    auto* copy = new QAction(GridResults);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the table itself has the focus, so Ctrl+C in the context box
    // still copies the text selected there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    GridResults->addAction(copy);
    OnSignal(copy, &QAction::triggered, this, [this] { CopyChosen(); });
    OnSignal(EditFind, &QLineEdit::textChanged, this, [this] { Find(); });
    OnSignal(GridResults, &QTableWidget::itemSelectionChanged, this, [this] { ShowContext(); });
    OnSignal(ExportBtn, &QPushButton::clicked, this, [this] { ExportBtnClick(); });
    OnSignal(ClearBtn, &QPushButton::clicked, this, [this] { ClearBtnClick(); });
    OnSignal(CBKeep, &QCheckBox::toggled, this, [this] { CBKeepClick(); });
}

TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is reused, so the setting and the results may have changed since it was last
    // shown; both are read afresh.
    CBKeep->setChecked(history_.Keeping());
    Find();
    EditFind->setFocus();
}

// Read through a connection of the window's own, opened once there is a database to read.
// It never waits for the writer: a line said a moment ago shows at the next keystroke.
HistoryStore* TfrmHistory::Store() {
    const std::string& fileName = history_.FileName();
    if (fileName.empty() || !QFileInfo::exists(QString::fromStdString(fileName))) {
        // Without a database the old connection is dropped too, so that results of an earlier file
        // cannot be read on.
        store_.reset();
        return nullptr;
    }
    // A changed file name means another database: the old store is replaced, and otherwise the
    // open one is used again.
    if (!store_ || store_->FileName() != fileName) {
        store_ = std::make_unique<HistoryStore>(fileName);
    }
    return store_.get();
}

void TfrmHistory::Find() {
    HistoryStore* store = Store();
    const std::string needle = EditFind->text().trimmed().toStdString();
    // Emptied first, so that without a store the table ends up with no rows and the label says
    // nothing was found.
    results_.clear();
    if (store != nullptr) {
        results_ = needle.empty() ? store->Latest(MaxResults) : store->Search(needle, MaxResults);
    }
    GridResults->setRowCount(static_cast<int>(results_.size()));
    for (std::size_t row = 0; row < results_.size(); ++row) {
        const HistoryEntry& entry = results_[row];
        const int r = static_cast<int>(row);
        GridResults->setItem(r, 0, new QTableWidgetItem(When(entry.At)));
        GridResults->setItem(r, 1, new QTableWidgetItem(Who(entry)));
        // A table row shows one line, so line breaks in the entry become spaces here; results_
        // keeps the text as stored.
        GridResults->setItem(
            r, TextColumn,
            new QTableWidgetItem(
                QString::fromStdString(entry.Text).replace(QStringLiteral("\r\n"), " ")));
    }
    LabelCount->setText(results_.empty() ? QStringLiteral("没有找到")
                                         : QStringLiteral("%1 条").arg(results_.size()));
    // The context shown came from the previous results.
    MemoContext->clear();
}

void TfrmHistory::ShowContext() {
    const int row = GridResults->currentRow();
    HistoryStore* store = Store();
    // Find replaces results_ before it resizes the table, so a selection change in between can
    // meet a row past the new end. The row is -1 when there is no current cell.
    if (store == nullptr || row < 0 || static_cast<std::size_t>(row) >= results_.size()) {
        MemoContext->clear();
        return;
    }
    const HistoryEntry& chosen = results_[static_cast<std::size_t>(row)];
    QString html;
    for (const HistoryEntry& entry : store->Around(chosen.Id, ContextLines, ContextLines)) {
        // Escaping comes before the line breaks are put in: signs in the stored text then show as
        // typed, while the breaks added afterwards still work as markup.
        const QString line =
            (When(entry.At) + "  " + Who(entry) + "：" + QString::fromStdString(entry.Text))
                .toHtmlEscaped()
                .replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        // The chosen entry is recognised by its Id, so its position among the lines returned does
        // not matter.
        html += entry.Id == chosen.Id ? "<p><b>" + line + "</b></p>" : "<p>" + line + "</p>";
    }
    MemoContext->setHtml(html);
}

// `index` must be below results_.size(); callers check. The fields are parted by tabs, and CR LF
// pairs become spaces to keep the entry on one line.
QString TfrmHistory::ResultLine(std::size_t index) const {
    const HistoryEntry& entry = results_[index];
    return When(entry.At) + "\t" + Who(entry) + "\t" +
           QString::fromStdString(entry.Text).replace("\r\n", " ");
}

void TfrmHistory::CopyChosen() {
    const int row = GridResults->currentRow();
    if (row >= 0 && static_cast<std::size_t>(row) < results_.size()) {
        QGuiApplication::clipboard()->setText(ResultLine(static_cast<std::size_t>(row)));
    }
}

// An existing file is emptied on opening, and a failed write leaves what was written up to then.
// No results give an empty file and true.
bool TfrmHistory::ExportTo(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (std::size_t index = 0; index < results_.size(); ++index) {
        if (file.write((ResultLine(index) + "\n").toUtf8()) < 0) {
            return false;
        }
    }
    // QFile buffers its writes, so a full disk may show only when the buffer is flushed.
    return file.flush();
}

void TfrmHistory::ExportBtnClick() {
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("导出历史记录"),
                                                          QStringLiteral("历史记录.txt"),
                                                          QStringLiteral("文本文件 (*.txt)"));
    // The name is empty when the user cancelled, which is no error.
    if (!fileName.isEmpty() && !ExportTo(fileName)) {
        ErrorBox::Show(QStringLiteral("无法写入 ") + fileName);
    }
}

// Asks nothing; the question belongs to the button's handler. The flush stands before Find because
// Find reads through a separate connection, which should meet the history already cleared.
void TfrmHistory::ClearHistory() {
    history_.Clear();
    history_.Flush();
    Find();
}

void TfrmHistory::ClearBtnClick() {
    if (QMessageBox::question(this, QStringLiteral("清除历史"),
                              QStringLiteral("清除全部历史记录？清除后无法恢复。")) ==
        QMessageBox::Yes) {
        ClearHistory();
    }
}

// Also runs when showEvent changes the box, and then hands back the value just read.
void TfrmHistory::CBKeepClick() {
    history_.SetKeeping(CBKeep->isChecked());
}
