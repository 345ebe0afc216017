#include "client/Main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "client/IMsg.h"
#include "client/Logon.h"
#include "client/NewMessageSign.h"
#include "client/PeerForm.h"
#include "client/ReplyForm.h"
#include "client/Schedule.h"
#include "common/PeerTexts.h"
#include "common/RequestTexts.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/NoticeBox.h"
#include "platform/Place.h"
#include "platform/Ring.h"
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

TfrmKelvamC::TfrmKelvamC(ClientPorts ports)
    : ServerSocket1(ports.Hub, 5),
      ClientSocketOnline(ports.Server),
      ClientSocketChat(ports.Hub),
      Tray(*this, QStringLiteral("Kelvam"), TrayIcon::Picture(ClientColour, QLatin1Char('C'))) {
    ServerSocket1.SetBindAddress(ports.HubAddress);
    setObjectName(QStringLiteral("TfrmKelvamC"));
    setWindowTitle(QStringLiteral("Kelvam"));
    setWindowIcon(TrayIcon::Picture(ClientColour, QLatin1Char('C')));
    setFont(WindowFont());
    resize(596, 359);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setHandleWidth(2);
    Splitter1->setChildrenCollapsible(false);
    Panel2 = Panel(Splitter1, "Panel2");
    StringGridOnline = StringGrid(Panel2, GridRows - 1, ColumnWidths, RowHeight);
    Stack(Panel2)->addWidget(StringGridOnline);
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

    auto* window = Stack(this);
    window->addWidget(Splitter1);
    window->addWidget(PanelStatus);

    OnSignal(TimerBtn, &QPushButton::clicked, this, [this] { TimerBtnClick(); });
    OnSignal(MsgBtn, &QPushButton::clicked, this, [this] { MsgBtnClick(); });
    OnSignal(ClearMsgBtn, &QPushButton::clicked, this, [this] { ClearMsgBtnClick(); });
    OnSignal(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    ClientSocketOnline.SetJoinRule(ReplyJoinRule());
    ServerSocket1.SetJoinRule(PeerJoinRule());
    ClientSocketChat.SetJoinRule(PeerJoinRule());
    replyWait_.setSingleShot(true);
    replyWait_.setInterval(ReplyWaitMs);
    OnSignal(&replyWait_, &QTimer::timeout, this,
             [this] { SendNextPresence(requests_.Answered()); });
    ClientSocketOnline.OnDisconnect = [this] {
        replyWait_.stop();
        requests_.Clear();
        if (closingWait_ != nullptr) {
            closingWait_->quit();
        }
    };
    ClientSocketOnline.OnConnect = [this] { ClientSocketOnlineConnect(); };
    ClientSocketOnline.OnRead = [this](std::string_view reply) { ClientSocketOnlineRead(reply); };
    ServerSocket1.OnClientRead = [this](TcpConnection& connection, std::string_view text) {
        ServerSocket1ClientRead(connection, text);
    };
    ClientSocketChat.OnRead = [this](std::string_view text) { ClientSocketChatRead(text); };
    OnSignal(StringGridOnline, &QTableWidget::cellDoubleClicked, this,
             [this] { StringGridOnlineDblClick(); });
    OnSignal(StringGridOnline->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
             [this] { StringGridOnlineDblClick(); });
    OnSignal(CBDialIn, &QCheckBox::toggled, this, [this] { CBDialInClick(); });
    OnSignal(CBRecord, &QCheckBox::toggled, this, [this] { CBRecordClick(); });
    WaveIn.OnData = [this](WaveHeader* header) {
        ErrorBox::Guard([this, header] { WaveInData(header); });
    };
    WaveOut.OnDone = [this](WaveHeader* header) {
        ErrorBox::Guard([this, header] { WaveOutDone(header); });
    };
    EditTalk->installEventFilter(this);
    ImageMsg->installEventFilter(this);
    OnSignal(Splitter1, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
    PanelStatus->installEventFilter(this);
    PanelTalk->installEventFilter(this);
    FormCreate();
}

QString TfrmKelvamC::HomeCaption() const {
    return QStringLiteral("Kelvam-本地IP:") + QString::fromStdString(State.LocalIP);
}

QString TfrmKelvamC::CallCaption(const QString& callee) const {
    return HomeCaption() + QStringLiteral("正与") + callee + QStringLiteral("连接");
}

void TfrmKelvamC::FormCreate() {
    Tray.AddTrayIcon();
    FirstActivate = true;
    StringGridOnline->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("备注")});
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
    ServerSocket1.Open();
    ClientSocketOnline.SetAddress(State.ServerHost);
    ClientSocketOnline.Open();
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.SetPort(ServerSocket1.Port());
    ClientSocketChat.Open();
    setWindowTitle(HomeCaption());
}

void TfrmKelvamC::FormClose() {
    closed_ = true;  // a call still waiting gives up
    if (CBRecord->isChecked()) {
        StopRecord();
        ClosePlay();
    }
    Tray.DeleteTrayIcon();
    // The log-off must not join an unanswered request at the server: that answer is waited for
    // (at most as long as any answer is), and nothing else goes out before the log-off.
    requests_.DropWaiting();
    if (requests_.Unanswered() && ClientSocketOnline.IsConnected()) {
        QEventLoop answered;
        closingWait_ = &answered;
        answered.exec();
        closingWait_ = nullptr;
    }
    requests_.Clear();
    SendPresence(Presence.LogoutRequest(), false);
    State.UserNames.clear();
    ClientSocketChat.Close();
    ServerSocket1.Close();
}

void TfrmKelvamC::ClientSocketOnlineConnect() {
    requests_.Clear();
    SendPresence(Presence.ConnectRequest());
}

void TfrmKelvamC::SendPresence(MessageText request, bool answered) {
    if (ClientSocketOnline.IsConnected()) {
        SendNextPresence(requests_.Send(std::move(request), answered));
    }
}

void TfrmKelvamC::SendNextPresence(std::optional<MessageText> request) {
    replyWait_.stop();
    if (closingWait_ != nullptr && !requests_.Unanswered()) {
        closingWait_->quit();
    }
    if (!request) {
        return;
    }
    ClientSocketOnline.SendText(*request);
    if (requests_.Unanswered()) {
        replyWait_.start();
    }
}

void TfrmKelvamC::ClientSocketOnlineRead(std::string_view reply) {
    const PresenceUpdate update = Presence.Read(reply);
    switch (update.What) {
        case PresenceUpdate::Show::UserNames:
            State.UserNames = update.UserNames;
            break;
        case PresenceUpdate::Show::Online:
            ShowOnline(update.Online);
            break;
        case PresenceUpdate::Show::Board:
            MemoTalkBoard->setPlainText(FromGbkLines(update.Text));
            break;
        case PresenceUpdate::Show::Status:
            LabelStatus->setText(FromGbk(update.Text));
            break;
    }
    SendNextPresence(requests_.Answered());
    if (update.Request) {
        SendPresence(*update.Request);
    }
}

// Rows below the header are emptied and refilled; entries beyond the grid are not shown.
void TfrmKelvamC::ShowOnline(const PresenceReply::OnlineList& list) {
    ImageMsg->setVisible(list.NewMsg);
    StringGridOnline->clearContents();
    const auto rows = std::min<std::size_t>(list.Rows.size(), StringGridOnline->rowCount());
    for (std::size_t row = 0; row < rows; ++row) {
        const auto& fields = list.Rows[row];
        const auto columns = std::min<std::size_t>(fields.size(), StringGridOnline->columnCount());
        for (std::size_t column = 0; column < columns; ++column) {
            StringGridOnline->setItem(static_cast<int>(row), static_cast<int>(column),
                                      new QTableWidgetItem(FromGbk(fields[column])));
        }
    }
}

// The first tick, a second after the logon, sets the period for good.
void TfrmKelvamC::Timer1Timer() {
    Timer1.setInterval(PollIntervalMs);
    SendPresence(Presence.PollRequest());
    LabelStatus->clear();
    if (ReminderCheck) {
        ReminderCheck();
    }
}

// The sign stays as it is until the next online list decides.
void TfrmKelvamC::ImageMsgClick() {
    SendPresence(Presence.FetchBoardRequest());
}

void TfrmKelvamC::ClearMsgBtnClick() {
    SendPresence(Presence.ClearBoardRequest());
    EditTalk->setFocus();
}

// Sent as typed: the server takes any recipient and any text.
void TfrmKelvamC::MsgBtnClick() {
    if (dialogs_.IMsg == nullptr || dialogs_.IMsg->exec() != QDialog::Accepted) {
        return;
    }
    MessageText request =
        Presence.LeaveMessageRequest(ToGbk(dialogs_.IMsg->EditReceiptor->currentText()),
                                     ToGbkLines(dialogs_.IMsg->MemoMsg->toPlainText()));
    // The server would take a longer one in parts: the user is told, and the text stays in the
    // dialog.
    if (request.size() > RequestTexts::MaxRequestBytes) {
        LabelStatus->setText(QStringLiteral("留言太长，没有发出"));
        return;
    }
    SendPresence(std::move(request));
    EditTalk->clear();
    EditTalk->setFocus();
}

// Modal, and whatever it ends with changes nothing here.
void TfrmKelvamC::TimerBtnClick() {
    if (dialogs_.Schedule != nullptr) {
        dialogs_.Schedule->exec();
    }
}

// Acts on the grid's current row, wherever the double-click was.
void TfrmKelvamC::StringGridOnlineDblClick() {
    const int row = StringGridOnline->currentRow();
    const auto cell = [&](int column) {
        const QTableWidgetItem* item = StringGridOnline->item(row, column);
        return item != nullptr ? item->text() : QString();
    };
    const QString ip = cell(0);
    const QString name = cell(1);
    if (!ip.isEmpty() && ToGbk(name) == State.MyName) {
        setWindowTitle(HomeCaption());
        SendPresence(Presence.FetchBoardRequest());
    } else if (!ip.isEmpty()) {
        const std::uint64_t call = ++calls_;
        ClientSocketChat.Close();
        ClientSocketChat.SetAddress(ip.toStdString());
        ClientSocketChat.Open();
        // The window stays responsive while the connection is made; a failed attempt just
        // never connects, so the wait runs its full time.
        QElapsedTimer waited;
        waited.start();
        while (!ClientSocketChat.IsConnected()) {
            if (call != calls_ || closed_) {
                return;  // a newer call has the chat connection, or the program is ending
            }
            if (waited.elapsed() > CallWaitMs) {
                BackToOwnHub();
                return;
            }
            QEventLoop pause;
            QTimer::singleShot(10, &pause, &QEventLoop::quit);
            pause.exec();
        }
        if (call != calls_) {
            return;
        }
        ClientSocketChat.SendText(PeerTexts::InviteMessage(State.MyName));
        setWindowTitle(CallCaption(name));
        CBDialIn->setChecked(false);
    }
    EditTalk->setFocus();
}

void TfrmKelvamC::ServerSocket1ClientRead(TcpConnection& connection, std::string_view text) {
    std::vector<HubPeer> peers;
    for (const TcpConnection* open : ServerSocket1.Connections()) {
        peers.push_back({open->Serial(), open->RemoteAddress()});
    }
    const HubAction action = hub_.Read(peers, {connection.Serial(), connection.RemoteAddress()},
                                       text, State.LocalIP, CBDialIn->isChecked());
    switch (action.What) {
        case HubAction::Kind::AcceptCall:
            BackToOwnHub();
            setWindowTitle(HomeCaption());
            if (isMinimized()) {
                showNormal();
            }
            show();
            raise();
            Ring::Play();
            [[fallthrough]];
        case HubAction::Kind::AcceptOwn:
        case HubAction::Kind::Refuse:
            LabelStatus->setText(FromGbk(action.Status));
            connection.SendText(action.Answer);
            return;
        case HubAction::Kind::Relay:
            break;
    }
    for (const std::uint64_t receiver : action.Receivers) {
        if (TcpConnection* open = ServerSocket1.Find(receiver)) {
            open->SendText(text);
        }
    }
}

void TfrmKelvamC::ClientSocketChatRead(std::string_view text) {
    if (text.starts_with(PeerTexts::Refuse)) {
        NoticeBox::Show(this, QStringLiteral("对方不接受对话   "));
        BackToOwnHub();
        setWindowTitle(HomeCaption());
    } else if (text.starts_with(PeerTexts::Talk)) {
        AppendToTalkBoard(MessageText(text.substr(PeerTexts::Talk.size())));
    } else if (text.starts_with(PeerTexts::Voice)) {
        PlayVoiceFrame(text);
    }
}

// Enter sends the line as it is, also when it is empty or nobody listens.
void TfrmKelvamC::EditTalkKeyUp(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        return;
    }
    const MessageText typed = ToGbk(EditTalk->text());
    ClientSocketChat.SendText(PeerTexts::TalkLine(State.MyName, typed));
    AppendToTalkBoard(State.MyName + ":" + typed);
    EditTalk->clear();
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QCoreApplication::sendEvent(MemoTalkBoard, &pageDown);
    EditTalk->setFocus();
}

// The caption stays as it was, also a call's.
void TfrmKelvamC::CBDialInClick() {
    if (CBDialIn->isChecked()) {
        BackToOwnHub();
    }
}

void TfrmKelvamC::BackToOwnHub() {
    ClientSocketChat.Close();
    ClientSocketChat.SetAddress(State.LocalIP);
    ClientSocketChat.Open();
}

void TfrmKelvamC::CBRecordClick() {
    if (CBRecord->isChecked()) {
        StartRecord();
        OpenPlay();
    } else {
        StopRecord();
        ClosePlay();
    }
}

// A device that cannot be opened leaves voice silent: nothing is sent, nothing is shown.
void TfrmKelvamC::StartRecord() {
    WaveIn.Open();
    for (std::size_t i = 0; i < CaptureBuffers; ++i) {
        WaveHeader& header = WaveHdrs[i];
        header.Data = WaveBufs[i].data();
        header.BufferLength = CaptureBytes;
        header.Flags = 0;
        WaveIn.PrepareHeader(header);
        WaveIn.AddBuffer(header);
    }
    WaveIn.Start();
}

// The buffers handed back here come to WaveInData later, marked only done, and are not sent.
void TfrmKelvamC::StopRecord() {
    WaveIn.Reset();
    for (std::size_t i = 0; i < CaptureBuffers; ++i) {
        WaveIn.UnprepareHeader(WaveHdrs[i]);
    }
    WaveIn.Close();
}

void TfrmKelvamC::OpenPlay() {
    WaveOut.Open();
}

void TfrmKelvamC::ClosePlay() {
    WaveOut.Reset();
    WaveOut.Close();
}

// A buffer that voice being switched off handed back is only done; one that is back in the
// queue already (voice switched on again before its notification came) is the device's.
void TfrmKelvamC::WaveInData(WaveHeader* header) {
    if (header->Flags == WaveHeader::Done || (header->Flags & WaveHeader::InQueue) != 0) {
        return;
    }
    MessageText frame(PeerTexts::Voice);
    frame.append(header->Data, header->BytesRecorded);
    ClientSocketChat.SendText(frame);
    header->BufferLength = CaptureBytes;
    WaveIn.AddBuffer(*header);
}

void TfrmKelvamC::WaveOutDone(WaveHeader* header) {
    WaveOut.UnprepareHeader(*header);
    delete[] header->Data;
    delete header;
}

// Everything after the first byte is one block, whatever it holds. A frame that playback
// cannot take (closed, or too far behind) is dropped at once and nothing is kept.
void TfrmKelvamC::PlayVoiceFrame(std::string_view text) {
    const std::string_view payload = text.substr(1);
    if (!WaveOut.IsOpen() || !playback_.Admit(WaveOut.QueuedBytes(), payload.size())) {
        return;
    }
    std::unique_ptr<WaveHeader> header(new (std::nothrow) WaveHeader{});
    if (!header) {
        return;
    }
    std::unique_ptr<char[]> data(new (std::nothrow) char[payload.size() + 4]());
    if (!data) {
        return;
    }
    std::memcpy(data.get(), payload.data(), payload.size());
    header->Data = data.get();
    header->BufferLength = static_cast<std::uint32_t>(payload.size());
    header->Flags = 0;
    WaveOut.PrepareHeader(*header);
    if (WaveOut.Write(*header)) {
        // The device holds them now; WaveOutDone frees them.
        data.release();
        header.release();
    }
}

// The whole text is set again, as the board has always been written; it does not scroll.
void TfrmKelvamC::AppendToTalkBoard(const MessageText& line) {
    MemoTalkBoard->setPlainText(MemoTalkBoard->toPlainText() +
                                FromGbkLines(line + MessageText(CrLf)));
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
        Tray.SysCommand();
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
