#include "client/windows/Transfers.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "client/session/FileTransfers.h"
#include "platform/Handler.h"
#include "platform/HostSetting.h"
#include "platform/ShownText.h"
#include "platform/WindowFont.h"

namespace {

// Asking, running and finished read differently for the two sides, so these cases look at Sending.
// A stopped transfer shows the reason its row carries.
QString StateText(const FileTransfers::Row& row) {
    switch (row.Now) {
        case FileTransfers::State::Asking:
            return row.Sending ? QStringLiteral("等待对方接收") : QStringLiteral("等待你回答");
        case FileTransfers::State::Running:
            return row.Sending ? QStringLiteral("正在发送") : QStringLiteral("正在接收");
        case FileTransfers::State::Awaiting:
            return QStringLiteral("等待对方继续发送");
        case FileTransfers::State::Finished:
            return row.Sending ? QStringLiteral("对方已收到") : QStringLiteral("已收到");
        case FileTransfers::State::Stopped:
            return row.Reason;
    }
    return {};
}

void SetText(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    // Names and file names are the peer's: one line each, the tooltip never read as markup.
    item->setText(ShownText::OneLine(text));
    item->setToolTip(Qt::convertFromPlainText(ShownText::OneLine(text)));
}

}  // namespace

TfrmTransfers::TfrmTransfers(FileTransfers& files, QWidget* parent)
    : QDialog(parent), files_(files) {
    setObjectName(QStringLiteral("frmTransfers"));
    setWindowTitle(QStringLiteral("文件传输"));
    setFont(WindowFont());
    resize(720, 320);

    GridTransfers = new QTableWidget(0, 6);
    GridTransfers->setHorizontalHeaderLabels({QStringLiteral("对方"), QStringLiteral("文件"),
                                              QStringLiteral("进度"), QStringLiteral("速度"),
                                              QStringLiteral("剩余时间"), QStringLiteral("状态")});
    GridTransfers->horizontalHeader()->setStretchLastSection(true);
    GridTransfers->verticalHeader()->hide();
    GridTransfers->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridTransfers->setSelectionMode(QAbstractItemView::SingleSelection);
    GridTransfers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridTransfers->setColumnWidth(PeerColumn, 110);
    GridTransfers->setColumnWidth(NamesColumn, 170);
    GridTransfers->setColumnWidth(ProgressColumn, 150);
    GridTransfers->setColumnWidth(RateColumn, 80);
    GridTransfers->setColumnWidth(LeftColumn, 80);
    CancelBtn = new QPushButton(QStringLiteral("取消"));
    ResumeBtn = new QPushButton(QStringLiteral("继续"));
    OpenFolderBtn = new QPushButton(QStringLiteral("打开文件夹"));
    LabelFolder = new QLabel;
    LabelFolder->setTextFormat(Qt::PlainText);
    LabelFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FolderBtn = new QPushButton(QStringLiteral("下载文件夹…"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CancelBtn);
    buttons->addWidget(ResumeBtn);
    buttons->addWidget(OpenFolderBtn);
    buttons->addStretch(1);
    auto* folder = new QHBoxLayout;
    folder->addWidget(LabelFolder, 1);
    folder->addWidget(FolderBtn);
    auto* window = new QVBoxLayout(this);
    window->addWidget(GridTransfers, 1);
    window->addLayout(buttons);
    window->addLayout(folder);

    OpenFolder = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    PickFolder = [this] {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("下载文件夹"),
                                                 QString::fromStdString(files_.Folder().string()));
    };
    files_.OnRowChanged = [this](std::uint64_t transfer) {
        ShowRow(transfer);
        ShowButtons();
    };
    for (const auto& [transfer, row] : files_.Rows()) {
        ShowRow(transfer);
    }
    LabelFolder->setText(QStringLiteral("下载文件夹：") +
                         QString::fromStdString(files_.Folder().string()));
    ShowButtons();

    OnSignal(GridTransfers, &QTableWidget::itemSelectionChanged, this, [this] { ShowButtons(); });
    OnSignal(GridTransfers, &QTableWidget::cellDoubleClicked, this, [this] {
        const auto found = files_.Rows().find(Chosen());
        if (found != files_.Rows().end() && found->second.Now == FileTransfers::State::Finished) {
            OpenFolderBtnClick();
        }
    });
    OnSignal(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    OnSignal(ResumeBtn, &QPushButton::clicked, this, [this] { ResumeBtnClick(); });
    OnSignal(OpenFolderBtn, &QPushButton::clicked, this, [this] { OpenFolderBtnClick(); });
    OnSignal(FolderBtn, &QPushButton::clicked, this, [this] { FolderBtnClick(); });
}

TfrmTransfers::~TfrmTransfers() {
    // The handler holds a pointer to this window; left in place, the next change of a row would
    // call into a destroyed object.
    files_.OnRowChanged = nullptr;
}

// Searches the map backwards, from grid row to transfer. Callers pass the 0 for no selection
// straight on to lookups and commands, so 0 must not become the number of a real transfer.
std::uint64_t TfrmTransfers::Chosen() const {
    const QModelIndexList chosen = GridTransfers->selectionModel()->selectedRows();
    if (chosen.isEmpty()) {
        return 0;
    }
    for (const auto& [transfer, row] : rowOf_) {
        if (row == chosen.front().row()) {
            return transfer;
        }
    }
    return 0;
}

// A transfer without a row leaves the selection as it was. Selecting a different row also
// refreshes the buttons, through the selection signal.
void TfrmTransfers::Choose(std::uint64_t transfer) {
    const auto found = rowOf_.find(transfer);
    if (found != rowOf_.end()) {
        GridTransfers->selectRow(found->second);
    }
}

// Draws a transfer from its current data, adding a grid row the first time. All cells are written
// on each call, so nothing of an earlier state stays behind. A number that is not among the rows
// is ignored.
void TfrmTransfers::ShowRow(std::uint64_t transfer) {
    const auto shown = files_.Rows().find(transfer);
    if (shown == files_.Rows().end()) {
        return;
    }
    const FileTransfers::Row& row = shown->second;
    auto found = rowOf_.find(transfer);
    if (found == rowOf_.end()) {
        // The count before the insertion is the index of the new last row. Sorting the grid or
        // removing a row would make the stored indices point at the wrong transfers.
        const int at = GridTransfers->rowCount();
        GridTransfers->insertRow(at);
        found = rowOf_.emplace(transfer, at).first;
    }
    const int at = found->second;
    // A transfer of zero bytes counts as complete, which also avoids dividing by zero. Otherwise
    // the percentage is rounded down: 3 of 8 bytes gives 300 / 8 = 37.
    const int percent = row.Total > 0 ? static_cast<int>(row.Done * 100 / row.Total) : 100;
    const bool running = row.Now == FileTransfers::State::Running;
    SetText(GridTransfers, at, PeerColumn,
            (row.Sending ? QStringLiteral("发给 ") : QStringLiteral("来自 ")) + row.Peer);
    SetText(GridTransfers, at, NamesColumn, row.Names);
    // The two sizes go in with one call, so a percent sign inside the first could not be taken for
    // a marker; the number then fills the remaining %3, and the last % stays as text.
    SetText(GridTransfers, at, ProgressColumn,
            QStringLiteral("%1 / %2（%3%）")
                .arg(FileTransfers::SizeText(row.Done), FileTransfers::SizeText(row.Total))
                .arg(percent));
    // A transfer that is not running, or has no measured rate yet, gets an empty cell, which wipes
    // the last speed shown.
    SetText(
        GridTransfers, at, RateColumn,
        running && row.Rate > 0
            ? FileTransfers::SizeText(static_cast<std::uint64_t>(row.Rate)) + QStringLiteral("/秒")
            : QString());
    SetText(GridTransfers, at, LeftColumn,
            running ? FileTransfers::TimeLeftText(row.Done, row.Total, row.Rate) : QString());
    SetText(GridTransfers, at, StateColumn, StateText(row));
}

// Works out all three buttons from the chosen row, so it has to be called after every change of
// selection or state. With nothing chosen, the questions are asked about transfer 0.
void TfrmTransfers::ShowButtons() {
    const std::uint64_t chosen = Chosen();
    CancelBtn->setEnabled(files_.Cancellable(chosen));
    ResumeBtn->setEnabled(files_.Resumable(chosen));
    const auto found = files_.Rows().find(chosen);
    OpenFolderBtn->setEnabled(found != files_.Rows().end() && !found->second.Folder.empty());
}

void TfrmTransfers::CancelBtnClick() {
    files_.Cancel(Chosen());
    // Refreshed here as well, so the buttons are right even if the command reported no change of a
    // row.
    ShowButtons();
}

void TfrmTransfers::ResumeBtnClick() {
    files_.Resume(Chosen());
    ShowButtons();
}

void TfrmTransfers::OpenFolderBtnClick() {
    const auto found = files_.Rows().find(Chosen());
    // The folder is checked again because a double-click comes here without regard to whether the
    // button is enabled.
    if (found != files_.Rows().end() && !found->second.Folder.empty()) {
        OpenFolder(QString::fromStdString(found->second.Folder.string()));
    }
}

// The new folder holds from the next offer on, and in every run after this one.
void TfrmTransfers::FolderBtnClick() {
    // An empty answer means the user backed out, and both the setting and the running transfers
    // keep the old folder.
    const QString picked = PickFolder();
    if (picked.isEmpty()) {
        return;
    }
    // The setting and the live object are separate stores; changing only one would let this run
    // and the next differ.
    HostSetting::SetDownloadFolder(picked.toStdString());
    files_.SetFolder(picked.toStdString());
    LabelFolder->setText(QStringLiteral("下载文件夹：") + picked);
}
