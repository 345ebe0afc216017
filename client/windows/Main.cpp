#include "client/windows/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTextCursor>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <utility>
#include "client/windows/DesktopConfig.h"

#include "client/windows/History.h"
#include "client/windows/IMsg.h"
#include "client/windows/Logon.h"
#include "client/windows/NewMessageSign.h"
#include "client/windows/OnlineFinder.h"
#include "client/windows/Schedule.h"
#include "client/windows/ShownLines.h"
#include "client/windows/Transfers.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/NoticeBox.h"
#include "platform/Place.h"
#include "platform/Ring.h"
#include "platform/ShownText.h"
#include "platform/StringGrid.h"
#include "platform/WindowFont.h"

namespace {

constexpr int ColumnWidths[] = {2, 66, 26, 256};
constexpr int RowHeight = 20;
const QColor ClientColour(0x2E, 0x8B, 0x57);

QWidget* Panel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

}  // namespace

TfrmKelvamC::TfrmKelvamC(SessionSettings ports)
    : session_(*this, DesktopConfig::OfThisUser(), ports),
      tray_(*this, QStringLiteral("Kelvam"), TrayIcon::Picture(ClientColour, QLatin1Char('C'))) {
    setObjectName(QStringLiteral("TfrmKelvamC"));
    setWindowTitle(QStringLiteral("Kelvam"));
    setWindowIcon(TrayIcon::Picture(ClientColour, QLatin1Char('C')));
    setFont(WindowFont());
    resize(596, 359);
    notice_.OnClicked = [this] {
        showNormal();
        raise();
        activateWindow();
    };

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setHandleWidth(2);
    Splitter1->setChildrenCollapsible(false);
    Panel2 = Panel(Splitter1, "Panel2");
    StringGridOnline = StringGrid(Panel2, GridRows - 1, ColumnWidths, RowHeight);
    EditFind = new QLineEdit(Panel2);
    EditFind->setObjectName(QStringLiteral("EditFind"));
    auto* online = Stack(Panel2);
    online->addWidget(StringGridOnline);
    online->addWidget(EditFind);
    finder_ = new OnlineFinder(StringGridOnline, EditFind);
    finder_->OnCall = [this] { StringGridOnlineDblClick(); };
    StringGridOnline->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGridOnline->setEditTriggers(QAbstractItemView::NoEditTriggers);

    Panel3 = Panel(Splitter1, "Panel3");
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(Panel3);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({169, 425});
    Panel4 = Panel(Panel3, "Panel4");
    Panel6 = Panel(Panel4, "Panel6");
    Stack(Panel4)->addWidget(Panel6);
    MemoTalkBoard = new QPlainTextEdit(Panel6);
    MemoTalkBoard->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Stack(Panel6)->addWidget(MemoTalkBoard);
    PanelTalk = Panel(Panel3, "PanelTalk");
    PanelTalk->setFixedHeight(31);
    auto* talkArea = Stack(Panel3);
    talkArea->addWidget(Panel4);
    talkArea->addWidget(PanelTalk);
    Label1 = Place(PanelTalk, new QLabel(QStringLiteral("发言")), 6, 7, 30, 17);
    EditTalk = Place(PanelTalk, new QLineEdit, 38, 5, 307, 22);
    MsgBtn = Place(PanelTalk, new QPushButton(QStringLiteral("留言")), 352, 5, 32, 21);
    TimerBtn = Place(PanelTalk, new QPushButton(QStringLiteral("定时")), 387, 5, 32, 21);

    PanelStatus = Panel(this, "PanelStatus");
    PanelStatus->setFixedHeight(27);
    ImageTaskBar = Place(PanelStatus, new QLabel, 3, 4, 15, 15);
    ImageTaskBar->hide();
    Label2 = Place(PanelStatus, new QLabel(QStringLiteral("提示：")), 8, 8, 48, 17);
    LabelStatus =
        Place(PanelStatus, new QLabel(QStringLiteral("Kelvam 0.6 局域网聊天")), 56, 8, 336, 17);
    LabelStatus->setTextFormat(Qt::PlainText);
    CBRecord = Place(PanelStatus, new QCheckBox(QStringLiteral("语音")), 386, 5, 49, 17);
    CBDialIn = Place(PanelStatus, new QCheckBox(QStringLiteral("拨入")), 446, 5, 49, 17);
    CBDialIn->setChecked(true);
    BevelMsg = Place(PanelStatus, new QFrame, 503, 3, 19, 19);
    BevelMsg->setFrameShape(QFrame::Panel);
    BevelMsg->setFrameShadow(QFrame::Sunken);
    ImageMsg = Place(PanelStatus, new QLabel, 505, 5, 15, 15);
    ImageMsg->setPixmap(NewMessageSign());
    ImageMsg->hide();
    ClearMsgBtn = Place(PanelStatus, new QPushButton(QStringLiteral("清除留言")), 528, 2, 62, 21);
    ClearMsgBtn->setStyleSheet(QStringLiteral("color: red"));

    // Each control carries its designed name, so automation and tests find it as it is called.
    const std::pair<QObject*, const char*> named[] = {
        {Splitter1, "Splitter1"},         {LabelStatus, "LabelStatus"},
        {BevelMsg, "BevelMsg"},           {Label2, "Label2"},
        {ImageMsg, "ImageMsg"},           {CBRecord, "CBRecord"},
        {ClearMsgBtn, "ClearMsgBtn"},     {StringGridOnline, "StringGridOnline"},
        {MemoTalkBoard, "MemoTalkBoard"}, {Label1, "Label1"},
        {EditTalk, "EditTalk"},           {MsgBtn, "MsgBtn"},
        {ImageTaskBar, "ImageTaskBar"},   {TimerBtn, "TimerBtn"},
        {CBDialIn, "CBDialIn"},
    };
    for (const auto& [control, name] : named) {
        control->setObjectName(QString::fromLatin1(name));
    }

    auto* window = Stack(this);
    window->addWidget(Splitter1);
    window->addWidget(PanelStatus);

    HistoryAction = new QAction(QStringLiteral("历史记录…"), this);
    HistoryAction->setObjectName(QStringLiteral("HistoryAction"));
    HistoryAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    HistoryAction->setShortcutContext(Qt::WindowShortcut);
    addAction(HistoryAction);
    TransfersAction = new QAction(QStringLiteral("文件传输…"), this);
    TransfersAction->setObjectName(QStringLiteral("TransfersAction"));
    TransfersAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    TransfersAction->setShortcutContext(Qt::WindowShortcut);
    addAction(TransfersAction);
    MemoTalkBoard->setContextMenuPolicy(Qt::CustomContextMenu);
    OnSignal(MemoTalkBoard, &QWidget::customContextMenuRequested, this, [this] {
        QMenu* menu = MemoTalkBoard->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addAction(HistoryAction);
        menu->addAction(TransfersAction);
        menu->popup(QCursor::pos());
    });
    OnSignal(HistoryAction, &QAction::triggered, this, [this] { HistoryActionTrigger(); });
    OnSignal(TransfersAction, &QAction::triggered, this, [this] { TransfersActionTrigger(); });
    SendFileAction = new QAction(QStringLiteral("发送文件…"), this);
    SendFileAction->setObjectName(QStringLiteral("SendFileAction"));
    StringGridOnline->setContextMenuPolicy(Qt::CustomContextMenu);
    OnSignal(StringGridOnline, &QWidget::customContextMenuRequested, this, [this] {
        const QPoint at = StringGridOnline->viewport()->mapFromGlobal(QCursor::pos());
        const int row = StringGridOnline->rowAt(at.y());
        if (row < 0 || StringGridOnline->item(row, 0) == nullptr) {
            return;
        }
        StringGridOnline->setCurrentCell(row, 0);
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(SendFileAction);
        menu->addAction(TransfersAction);
        menu->popup(QCursor::pos());
    });
    OnSignal(SendFileAction, &QAction::triggered, this, [this] { SendFileActionTrigger(); });
    PickFiles = [this] { return QFileDialog::getOpenFileNames(this, QStringLiteral("发送文件")); };
    StringGridOnline->setAcceptDrops(true);
    StringGridOnline->viewport()->setAcceptDrops(true);
    StringGridOnline->viewport()->installEventFilter(this);
    // The board is read-only, which turns drops off; files are still taken there.
    MemoTalkBoard->viewport()->setAcceptDrops(true);
    MemoTalkBoard->viewport()->installEventFilter(this);
    OnSignal(TimerBtn, &QPushButton::clicked, this, [this] { TimerBtnClick(); });
    OnSignal(MsgBtn, &QPushButton::clicked, this, [this] { MsgBtnClick(); });
    OnSignal(ClearMsgBtn, &QPushButton::clicked, this, [this] { ClearMsgBtnClick(); });
    OnSignal(StringGridOnline, &QTableWidget::cellDoubleClicked, this,
             [this] { StringGridOnlineDblClick(); });
    OnSignal(StringGridOnline->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
             [this] { StringGridOnlineDblClick(); });
    OnSignal(CBDialIn, &QCheckBox::toggled, this, [this] { CBDialInClick(); });
    OnSignal(CBRecord, &QCheckBox::toggled, this, [this] { CBRecordClick(); });
    EditTalk->installEventFilter(this);
    ImageMsg->installEventFilter(this);
    OnSignal(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    PanelStatus->installEventFilter(this);
    PanelTalk->installEventFilter(this);
    FormCreate();
}

void TfrmKelvamC::FormCreate() {
    tray_.AddTrayIcon();
    FirstActivate = true;
    SetHeaderTexts(StringGridOnline, {QString(), QStringLiteral("姓名"), QStringLiteral("性别"),
                                      QStringLiteral("备注")});
}

void TfrmKelvamC::FormShow() {
    EditTalk->setFocus();
}

// Acts only on the first activation: the logon, then the client goes online.
void TfrmKelvamC::FormActivate() {
    // Also refused while the logon is up: activations keep coming inside its modal wait.
    if (!FirstActivate || dialogs_.Logon == nullptr || dialogs_.Logon->isVisible()) {
        return;
    }
    // Modal: the main window takes no input meanwhile, while sockets and timers go on.
    const int result = dialogs_.Logon->exec();
    if (result != QDialog::Accepted) {
        close();
        return;
    }
    FirstActivate = false;
    // A hub that cannot listen ends the handler in the error box: nothing else opens.
    session_.LogOn(logOn_);
    SetCaption(HomeCaption());
}

void TfrmKelvamC::FormClose() {
    tray_.DeleteTrayIcon();
    session_.Close();
}

// Rows below the header are emptied and refilled; entries beyond the grid are not shown.
void TfrmKelvamC::ShowOnline(const PresenceReply::OnlineList& list) {
    if (list.NewMsg && ImageMsg->isHidden()) {
        NoticeWhenAway(QStringLiteral("有新留言"));
    }
    ImageMsg->setVisible(list.NewMsg);
    // Everyone online has a row; fewer than a screenful leave the designed empty rows. Cells
    // that hold the same text already are left alone, and the grid is drawn once at the end:
    // a poll of thousands of users that changed little costs little.
    QTableWidget* grid = StringGridOnline;
    grid->setUpdatesEnabled(false);
    const std::size_t rows = list.Rows.size();
    grid->setRowCount(
        static_cast<int>(std::max<std::size_t>(rows, static_cast<std::size_t>(GridRows - 1))));
    for (int row = 0; row < grid->rowCount(); ++row) {
        const auto* fields = static_cast<std::size_t>(row) < rows ? &list.Rows[row] : nullptr;
        for (int column = 0; column < grid->columnCount(); ++column) {
            const bool filled =
                fields != nullptr && static_cast<std::size_t>(column) < fields->size();
            QTableWidgetItem* item = grid->item(row, column);
            if (!filled) {
                delete grid->takeItem(row, column);
                continue;
            }
            const QString text = FromGbk((*fields)[static_cast<std::size_t>(column)]);
            if (item == nullptr) {
                grid->setItem(row, column, new QTableWidgetItem(text));
            } else if (item->text() != text) {
                item->setText(text);
            }
        }
    }
    finder_->Apply();
    grid->setUpdatesEnabled(true);
}

void TfrmKelvamC::ClearOnline() {
    ImageMsg->hide();
    StringGridOnline->clearContents();
    StringGridOnline->setRowCount(GridRows - 1);
    finder_->Apply();
}

void TfrmKelvamC::ShowBoard(const MessageText& board) {
    MemoTalkBoard->setPlainText(ShownLines::Of(FromGbkLines(board)));
}

void TfrmKelvamC::ShowStatus(const QString& text) {
    LabelStatus->setText(ShownText::OneLine(text));
}

void TfrmKelvamC::ShowError(const QString& text) {
    ErrorBox::Show(text);
}

void TfrmKelvamC::ShowHomeCaption() {
    SetCaption(HomeCaption());
}

void TfrmKelvamC::ShowCallCaption(const MessageText& callee) {
    SetCaption(CallCaption(ShownText::Name(FromGbk(callee))));
}

void TfrmKelvamC::SetCaption(const QString& caption) {
    caption_ = caption;
    setWindowTitle(ShownText::OneLine(caption_ + marks_));
}

void TfrmKelvamC::ShowCaptionMarks(const QString& marks) {
    marks_ = marks;
    setWindowTitle(ShownText::OneLine(caption_ + marks_));
}

// Asked beside the window, not over a nested event loop: the conversation goes on meanwhile,
// and only a click on "是" says yes.
QMessageBox* TfrmKelvamC::Question(const QString& title, const QString& text, const QString& name,
                                   std::function<void(bool)> answer) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text,
                                QMessageBox::Yes | QMessageBox::No, this);
    // Names and file names in it are the peer's: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(name);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    OnSignal(box, &QMessageBox::finished, this, [answer = std::move(answer), box] {
        answer(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->open();
    return box;
}

void TfrmKelvamC::Ask(const QString& title, const QString& text, const QString& name,
                      std::function<void(bool)> answer) {
    question_ = Question(title, text, name, std::move(answer));
}

void TfrmKelvamC::AskFileOffer(std::uint64_t key, const QString& question,
                               std::function<void(bool)> answer) {
    QMessageBox* box = Question(QStringLiteral("接收文件"), question,
                                QStringLiteral("FileOfferQuestion"), std::move(answer));
    box->setIcon(QMessageBox::Question);
    // Answered questions have gone (each deletes itself on closing).
    std::erase_if(fileQuestions_, [](const auto& open) { return open.second == nullptr; });
    fileQuestions_[key] = box;
    notice_.Show(QStringLiteral("接收文件"), question);
}

void TfrmKelvamC::WithdrawFileOffer(std::uint64_t key) {
    const auto found = fileQuestions_.find(key);
    if (found != fileQuestions_.end() && found->second != nullptr) {
        found->second->close();
    }
}

void TfrmKelvamC::SendFileActionTrigger(QStringList paths) {
    const auto [ip, name] = CurrentRow();
    if (ip.isEmpty() || ToGbk(name) == session_.SharedState().MyName) {
        return;
    }
    if (paths.isEmpty()) {
        paths = PickFiles();
    }
    std::vector<std::filesystem::path> picked;
    for (const QString& path : paths) {
        picked.emplace_back(path.toStdString());
    }
    if (!picked.empty()) {
        session_.SendFiles(ToGbk(name), ip.toStdString(), picked);
    }
}

namespace {

QStringList LocalFiles(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

}  // namespace

bool TfrmKelvamC::TalkBoardDrop(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (!drop->mimeData()->hasUrls() || !session_.Calling()) {
        return false;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        std::vector<std::filesystem::path> picked;
        for (const QString& path : LocalFiles(*drop->mimeData())) {
            picked.emplace_back(path.toStdString());
        }
        ErrorBox::Guard([this, picked] { session_.SendFilesInCall(picked); });
    }
    return true;
}

bool TfrmKelvamC::GridDrop(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    const int row = StringGridOnline->rowAt(drop->position().toPoint().y());
    if (!drop->mimeData()->hasUrls() || row < 0 || StringGridOnline->item(row, 0) == nullptr) {
        return false;
    }
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop) {
        return true;
    }
    const QStringList paths = LocalFiles(*drop->mimeData());
    StringGridOnline->setCurrentCell(row, 0);
    ErrorBox::Guard([this, paths] { SendFileActionTrigger(paths); });
    return true;
}

void TfrmKelvamC::AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) {
    Ask(QStringLiteral("未验证的呼叫"),
        QStringLiteral("未验证：%1 正打入电话。\n对方的名字没有经过服务器证明，可能是别人冒充。"
                       "\n让对方加入通话吗？")
            .arg(ShownText::Name(FromGbk(caller))),
        QStringLiteral("UnprovenCallerQuestion"), std::move(answer));
}

void TfrmKelvamC::AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) {
    Ask(QStringLiteral("不能加密"),
        QStringLiteral("无法与 %1 建立加密连接。\n对方可能用的是旧版程序，也可能有人在中间冒充。"
                       "\n不加密继续呼叫吗？")
            .arg(ShownText::Name(FromGbk(callee))),
        QStringLiteral("PlainCallQuestion"), std::move(answer));
}

void TfrmKelvamC::WithdrawQuestion() {
    if (question_ != nullptr) {
        question_->close();
    }
}

void TfrmKelvamC::ClearDialIn() {
    CBDialIn->setChecked(false);
}

// Wayland lets no program raise itself, and an X11 window manager may refuse too: the window
// then asks for attention in the taskbar instead (Qt does nothing when it is in front).
void TfrmKelvamC::CallComingIn() {
    const bool away = Away();
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
    QApplication::alert(this);
    // Told even where the window did come up: the user was not looking at it.
    if (away) {
        notice_.Show(QStringLiteral("Kelvam"), QStringLiteral("有呼叫接入"));
    }
    Ring::Play();
}

bool TfrmKelvamC::Away() const {
    return !isVisible() || isMinimized() || !isActiveWindow();
}

void TfrmKelvamC::NoticeWhenAway(const QString& text) {
    if (Away()) {
        notice_.Show(QStringLiteral("Kelvam"), text);
    }
}

void TfrmKelvamC::NoticeRefused() {
    NoticeBox::Show(this, QStringLiteral("对方不接受对话   "));
}

// The sign stays as it is until the next online list decides.
void TfrmKelvamC::ImageMsgClick() {
    session_.FetchBoard();
}

void TfrmKelvamC::ClearMsgBtnClick() {
    session_.ClearBoard();
    EditTalk->setFocus();
}

// Sent as typed: the server takes any recipient and any text.
void TfrmKelvamC::MsgBtnClick() {
    if (dialogs_.IMsg == nullptr || dialogs_.IMsg->exec() != QDialog::Accepted) {
        return;
    }
    session_.LeaveMessage(ToGbk(dialogs_.IMsg->EditReceiptor->currentText()),
                          ToGbkLines(dialogs_.IMsg->MemoMsg->toPlainText()));
    EditTalk->clear();
    EditTalk->setFocus();
}

// Beside the main window, so the conversation goes on while the user looks something up.
void TfrmKelvamC::HistoryActionTrigger() {
    if (dialogs_.History != nullptr) {
        dialogs_.History->show();
        dialogs_.History->raise();
        dialogs_.History->activateWindow();
    }
}

void TfrmKelvamC::TransfersActionTrigger() {
    if (dialogs_.Transfers != nullptr) {
        dialogs_.Transfers->show();
        dialogs_.Transfers->raise();
        dialogs_.Transfers->activateWindow();
    }
}

// Modal, and whatever it ends with changes nothing here.
void TfrmKelvamC::TimerBtnClick() {
    if (dialogs_.Schedule != nullptr) {
        dialogs_.Schedule->exec();
    }
}

std::pair<QString, QString> TfrmKelvamC::CurrentRow() const {
    const int row = StringGridOnline->currentRow();
    const auto cell = [&](int column) {
        const QTableWidgetItem* item = StringGridOnline->item(row, column);
        return item != nullptr ? item->text() : QString();
    };
    return {cell(0), cell(1)};
}

// Acts on the grid's current row, wherever the double-click was.
void TfrmKelvamC::StringGridOnlineDblClick() {
    const auto [ip, name] = CurrentRow();
    if (!ip.isEmpty() && ToGbk(name) == session_.SharedState().MyName) {
        SetCaption(HomeCaption());
        session_.FetchBoard();
    } else if (!ip.isEmpty()) {
        session_.Dial(ip.toStdString(), ToGbk(name));
    }
    EditTalk->setFocus();
}

// Enter sends the line as it is, also when it is empty or nobody listens.
void TfrmKelvamC::EditTalkKeyUp(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return;
    }
    session_.Say(ToGbk(EditTalk->text()));
    EditTalk->clear();
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QCoreApplication::sendEvent(MemoTalkBoard, &pageDown);
    EditTalk->setFocus();
}

// The caption stays as it was, also a call's.
void TfrmKelvamC::CBDialInClick() {
    session_.SetDialIn(CBDialIn->isChecked());
}

void TfrmKelvamC::CBRecordClick() {
    session_.SetVoice(CBRecord->isChecked());
}

// The whole text is set again, as the board has always been written; it does not scroll.
// Only the new line goes into the document, so a long conversation costs no more per line than
// a short one. The board then stands at its top with the cursor there, as when its whole text
// is set.
void TfrmKelvamC::AppendToTalkBoard(const MessageText& line) {
    QTextCursor end(MemoTalkBoard->document());
    end.movePosition(QTextCursor::End);
    end.insertText(ShownLines::Of(FromGbkLines(line + MessageText(CrLf))));
    MemoTalkBoard->moveCursor(QTextCursor::Start);
    MemoTalkBoard->verticalScrollBar()->setValue(0);
}

void TfrmKelvamC::FormResize() {
    const int statusWidth = PanelStatus->width();
    CBRecord->move(statusWidth - 210, CBRecord->y());
    CBDialIn->move(CBRecord->x() + 60, CBDialIn->y());
    ImageMsg->move(CBDialIn->x() + 59, ImageMsg->y());
    BevelMsg->move(CBDialIn->x() + 57, BevelMsg->y());
    ClearMsgBtn->move(BevelMsg->x() + 25, ClearMsgBtn->y());
    Splitter1Moved();
}

void TfrmKelvamC::Splitter1Moved() {
    const int talkWidth = PanelTalk->width();
    EditTalk->resize(talkWidth - 111, EditTalk->height());
    MsgBtn->move(talkWidth - 70, MsgBtn->y());
    TimerBtn->move(MsgBtn->x() + 35, TimerBtn->y());
}

// Showing counts as activating too: without a window manager (or with one that keeps new
// windows from taking the focus) the window may never be told it became active.
void TfrmKelvamC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
    QMetaObject::invokeMethod(
        this, [this] { ErrorBox::Guard([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

void TfrmKelvamC::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // After the event that activated the window, as the logon is modal.
        QMetaObject::invokeMethod(
            this, [this] { ErrorBox::Guard([this] { FormActivate(); }); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        tray_.SysCommand();
    }
}

// The panels' own resizes, because nested layouts give them their widths only after the
// window's resize: the status panel follows the window, the talk panel also the splitter.
bool TfrmKelvamC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ImageMsg && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ErrorBox::Guard([this] { ImageMsgClick(); });
    } else if (watched == EditTalk && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        ErrorBox::Guard([this, key] { EditTalkKeyUp(key); });
    } else if (watched == StringGridOnline->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop)) {
        return GridDrop(event) || QWidget::eventFilter(watched, event);
    } else if (watched == MemoTalkBoard->viewport() &&
               (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                event->type() == QEvent::Drop)) {
        return TalkBoardDrop(event) || QWidget::eventFilter(watched, event);
    } else if (event->type() == QEvent::Resize) {
        if (watched == PanelStatus) {
            FormResize();
        } else if (watched == PanelTalk) {
            Splitter1Moved();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmKelvamC::closeEvent(QCloseEvent* event) {
    ErrorBox::Guard([this] { FormClose(); });
    event->accept();
}
