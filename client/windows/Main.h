#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "client/session/ClientSession.h"
#include "platform/DesktopNotice.h"
#include "platform/TrayIcon.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QAction;
class TfrmHistory;
class TfrmIMsg;
class TfrmLogon;
class TfrmSchedule;
class TfrmTransfers;
class OnlineFinder;

// The dialogs the main window opens itself.
struct MainDialogs {
    TfrmLogon* Logon = nullptr;
    TfrmSchedule* Schedule = nullptr;
    TfrmIMsg* IMsg = nullptr;
    TfrmHistory* History = nullptr;
    TfrmTransfers* Transfers = nullptr;
};

// The client's main window: the online grid, the talk board and line, the status line. Its
// first activation runs the logon and then brings the session online; its handlers forward to
// the session, which tells it what to show.
class TfrmKelvamC : public QWidget, public SessionView {
  public:
    static constexpr int GridRows = 20;  // the header row and 19 users

    explicit TfrmKelvamC(SessionSettings ports = SessionSettings());

    void SetDialogs(const MainDialogs& dialogs) { dialogs_ = dialogs; }
    // The logon dialog's success: the session goes online with it once the dialog has closed.
    void LoggedOn(const LogOnDetails& logOn) { logOn_ = logOn; }
    QString HomeCaption() const { return session_.HomeCaption(); }
    QString CallCaption(const QString& callee) const { return session_.CallCaption(callee); }

    // The session this window shows; the other windows reach it through here.
    ClientSession& Session() { return session_; }
    const ClientSession& Session() const { return session_; }
    // The first activation is still to come: it runs the logon.
    bool FirstActivationPending() const { return FirstActivate; }
    // A window shown without a server (measuring, screenshots): its activation runs no logon.
    void SkipFirstActivation() { FirstActivate = false; }
    const TrayIcon& Tray() const { return tray_; }
    DesktopNotice& Notice() { return notice_; }
    void NoticeWhenAway(const QString& text);
    // Hidden, minimised, or not the window in front.
    bool Away() const;

    // What the session shows.
    void ShowOnline(const PresenceReply::OnlineList& list) override;
    void ClearOnline() override;
    void ShowBoard(const MessageText& board) override;
    void AppendToTalkBoard(const MessageText& line) override;
    void ShowStatus(const QString& text) override;
    void ShowError(const QString& text) override;
    void ShowHomeCaption() override;
    void ShowCallCaption(const MessageText& callee) override;
    void ClearDialIn() override;
    void CallComingIn() override;
    void NoticeRefused() override;
    void AskUnprovenCaller(const MessageText& caller, std::function<void(bool)> answer) override;
    void AskPlainCall(const MessageText& callee, std::function<void(bool)> answer) override;
    void WithdrawQuestion() override;
    void ShowCaptionMarks(const QString& marks) override;
    void AskFileOffer(std::uint64_t key, const QString& question,
                      std::function<void(bool)> answer) override;
    void WithdrawFileOffer(std::uint64_t key) override;

    // What the user picks to send ("发送文件…"): a file dialog; tests put their own.
    std::function<QStringList()> PickFiles;

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void StringGridOnlineDblClick();
    // The address and the name in the grid's current row; empty texts where there are none.
    std::pair<QString, QString> CurrentRow() const;
    void EditTalkKeyUp(int key);
    void CBDialInClick();
    void CBRecordClick();
    // Layout of the status line's and the talk line's controls after a resize (all steps) or
    // a splitter move (the talk line only). They run when the panels have their new widths.
    void FormResize();
    void Splitter1Moved();
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void TimerBtnClick();
    void ImageMsgClick();
    void ClearMsgBtnClick();
    void MsgBtnClick();
    void HistoryActionTrigger();
    void TransfersActionTrigger();
    // Sends files to the user of the grid's current row: `paths` when given (dropped on the
    // row), else what the user picks.
    void SendFileActionTrigger(QStringList paths = {});
    // The caption: its text, then the marks the call carries.
    void SetCaption(const QString& caption);
    // Puts a question beside the window (default no) and tells `answer` what was clicked.
    QMessageBox* Question(const QString& title, const QString& text, const QString& name,
                          std::function<void(bool)> answer);
    // The same for a question about a call, which one at a time may be open.
    void Ask(const QString& title, const QString& text, const QString& name,
             std::function<void(bool)> answer);
    // Files dropped on the grid go to the user of the row they were dropped on.
    bool GridDrop(QEvent* event);
    // Files dropped on the talk board go to the other side of the call.
    bool TalkBoardDrop(QEvent* event);

    // The designed controls, found by their names from outside (each is its object's name).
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
    QLabel* ImageTaskBar;
    QPushButton* TimerBtn;
    QCheckBox* CBDialIn;
    // Under the online grid, shown once the user types into the grid.
    QLineEdit* EditFind;
    // Opens the history window: Ctrl+H anywhere in the window, and the talk board's menu.
    QAction* HistoryAction;
    // Sends files to the user of the grid's current row: the grid's menu.
    QAction* SendFileAction;
    // Opens the transfers window: Ctrl+J anywhere in the window, and both menus.
    QAction* TransfersAction;

    ClientSession session_;
    OnlineFinder* finder_;
    bool FirstActivate = true;
    TrayIcon tray_;
    // Tells a user whose window is hidden, minimised or behind others what came; one click on
    // the notice brings the window.
    DesktopNotice notice_;
    MainDialogs dialogs_;
    LogOnDetails logOn_;
    // The caption's text and marks, apart.
    QString caption_;
    QString marks_;
    // The open question about a caller proving no name; none when no question is open.
    QPointer<QMessageBox> question_;
    // The open questions about offered files, by their keys.
    std::map<std::uint64_t, QPointer<QMessageBox>> fileQuestions_;
};
