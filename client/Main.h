#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "client/ClientState.h"
#include "client/HubRelay.h"
#include "client/PlaybackPolicy.h"
#include "client/PresenceProtocol.h"
#include "client/RequestQueue.h"
#include "common/PeerTexts.h"
#include "platform/TcpClient.h"
#include "platform/TcpListener.h"
#include "platform/TrayIcon.h"
#include "platform/Wave.h"

class QCheckBox;
class QEventLoop;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class TfrmIMsg;
class TfrmLogon;
class TfrmSchedule;

// The server's port and the hubs' port; tests pass their own, and bind the hub to one
// loopback address so that other hubs can listen on the same port beside it.
struct ClientPorts {
    std::uint16_t Server = 6666;
    std::uint16_t Hub = 5555;
    std::string HubAddress;  // every local address when empty
};

// The dialogs the main window opens itself.
struct MainDialogs {
    TfrmLogon* Logon = nullptr;
    TfrmSchedule* Schedule = nullptr;
    TfrmIMsg* IMsg = nullptr;
};

// The client's main window: the online grid, the talk board and line, the status line, the
// hub, the presence and chat connections and the poll timer, and the state the other windows
// share. Its first activation runs the logon and then brings the client online.
class TfrmKelvamC : public QWidget {
  public:
    static constexpr int GridRows = 20;  // the header row and 19 users
    static constexpr int PollIntervalMs = 30000;
    // How long a call waits for the other hub: 0.0003 of a day.
    static constexpr int CallTimeoutMs = 25920;
    // How long an answer on the presence connection is waited for before the next request goes.
    static constexpr int ReplyWaitMs = 10000;

    explicit TfrmKelvamC(ClientPorts ports = ClientPorts());

    void SetDialogs(const MainDialogs& dialogs) { dialogs_ = dialogs; }
    QString HomeCaption() const;
    QString CallCaption(const QString& callee) const;

    QSplitter* Splitter1;
    QWidget* PanelStatus;
    QLabel* LabelStatus;
    QFrame* BevelMsg;
    QLabel* Label2;
    QLabel* ImageMsg;
    QCheckBox* CBRecord;
    QPushButton* ClearMsgBtn;
    QWidget* Panel2;
    QTableWidget* StringGridOnline;
    QWidget* Panel3;
    QWidget* Panel4;
    QWidget* Panel6;
    QPlainTextEdit* MemoTalkBoard;
    QWidget* PanelTalk;
    QLabel* Label1;
    QLineEdit* EditTalk;
    QPushButton* MsgBtn;
    TcpListener ServerSocket1;
    TcpClient ClientSocketOnline;
    QTimer Timer1;
    TcpClient ClientSocketChat;
    QLabel* ImageTaskBar;
    QPushButton* TimerBtn;
    QCheckBox* CBDialIn;

    ClientState State;
    PresenceProtocol Presence{State};
    bool FirstActivate = true;
    TrayIcon Tray;
    // The reminder check, run at the end of every poll tick once the schedule sets it.
    std::function<void()> ReminderCheck;
    // Tests wait less for a call.
    int CallWaitMs = CallTimeoutMs;

    // The peer side: calling, the hub, the chat connection, the talk line, the dial-in box.
    void StringGridOnlineDblClick();
    void ServerSocket1ClientRead(TcpConnection& connection, std::string_view text);
    void ClientSocketChatRead(std::string_view text);
    void EditTalkKeyUp(int key);
    void CBDialInClick();
    void BackToOwnHub();

    // The voice link: 50 ms frames captured into five circulating buffers and sent on the
    // chat connection; frames that arrive there played in the order they came.
    static constexpr std::uint32_t CaptureBytes = PeerTexts::VoiceFrameBytes;
    static constexpr std::size_t CaptureBuffers = 5;
    WaveCapture WaveIn;
    WavePlayback WaveOut;
    std::array<WaveHeader, 6> WaveHdrs{};
    std::array<std::array<char, 897>, 6> WaveBufs{};
    void CBRecordClick();
    void StartRecord();
    void StopRecord();
    void OpenPlay();
    void ClosePlay();
    void WaveInData(WaveHeader* header);
    void WaveOutDone(WaveHeader* header);
    void PlayVoiceFrame(std::string_view text);

    // Layout of the status line's and the talk line's controls after a resize (all steps) or
    // a splitter move (the talk line only). They run when the panels have their new widths.
    void FormResize();
    void Splitter1Moved();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void TimerBtnClick();
    void ClientSocketOnlineConnect();
    void ClientSocketOnlineRead(std::string_view reply);
    void Timer1Timer();
    void ImageMsgClick();
    void ClearMsgBtnClick();
    void MsgBtnClick();
    void ShowOnline(const PresenceReply::OnlineList& list);
    // Every request on the presence connection goes through here, one at a time.
    void SendPresence(MessageText request, bool answered = true);
    void SendNextPresence(std::optional<MessageText> request);

    void AppendToTalkBoard(const MessageText& line);

    MainDialogs dialogs_;
    HubRelay hub_;
    RequestQueue requests_;
    QTimer replyWait_;
    // While the window closes, the wait for the last answer before the log-off.
    QEventLoop* closingWait_ = nullptr;
    PlaybackPolicy playback_;
    // Counts calls, so that a call's wait knows when a newer one took the chat connection over.
    std::uint64_t calls_ = 0;
    bool closed_ = false;
};
