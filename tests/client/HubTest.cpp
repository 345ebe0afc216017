// The main window's peer side over real loopback sockets: its hub on 127.0.0.1, a stand-in for
// another user's hub on 127.0.0.2 (same port), and callers that connect from other loopback
// addresses.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "client/windows/Main.h"
#include "common/FileFrames.h"
#include "common/Sha256.h"
#include "platform/NoticeBox.h"
#include "tests/client/MainControls.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/FileFrameStream.h"
#include "tests/support/Gbk.h"
#include "tests/support/Loopback.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

namespace {

// The window's home address: tests take the chat connection to be at home when its address equals
// this, and the own connection is recognised in the hub by it.
constexpr auto Local = "127.0.0.1";
constexpr auto OtherHub = "127.0.0.2";  // a stand-in for another user's hub
constexpr auto Nobody = "127.0.0.3";    // no hub listens there
// The time a call may take to connect before it is given up, handed to the window as the last of
// its session settings. Tests that sit the wait out allow 5000 ms on top of it.
constexpr int CallWaitMs = 1500;

// Each test gets a real main window with its own hub, logged on to a scripted server. All peers
// live in this one process, so nothing moves between them until the event loop runs; that is why
// the tests poll with qWaitFor instead of checking right after an action.
class HubTest : public testing::Test {
  protected:
    // The order matters: the presenter goes in first so that a notice during the opening lands in
    // `notices`, the log-on comes before the other hub because that one needs the port of the
    // window's hub, and the wait for the own connection ensures that no test starts with a chat
    // line that has nowhere to go.
    HubTest() {
        NoticeBox::SetPresenter([this](const QString& text) { notices << text; });
        // The hub, the presence connection and the chat connection as the first activation
        // brings them up. The empty board answered at the opening is shown before the test
        // begins.
        Controls(form).MemoTalkBoard->setPlainText(QStringLiteral("before the opening"));
        form.Session().LogOn({Local, Local, Gbk("王小明"), "pw"});
        server.AnswerOpening();
        // The board has held text since before the log-on, so its turning empty shows that the
        // answer arrived. On a board that was empty from the start this wait would pass at once
        // and prove nothing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Controls(form).MemoTalkBoard->toPlainText().isEmpty(); }, 5000));
        EXPECT_TRUE(OwnConnectionStands());
        form.setWindowTitle(form.HomeCaption());
        otherHub = std::make_unique<TcpListener>(form.Session().Hub().Port(), 5);
        otherHub->SetBindAddress(OtherHub);
        // Each read is kept as one entry, whichever connection it came from. A set answer goes
        // back after every read, not just after an invitation; while it is empty this hub stays
        // silent, so a caller hears neither a yes nor a no.
        otherHub->OnClientRead = [this](TcpConnection& connection, std::string_view text) {
            otherHubHeard.emplace_back(text);
            if (!otherHubAnswer.empty()) {
                connection.SendText(otherHubAnswer);
            }
        };
        otherHub->Open();
    }
    // The presenter captures this fixture, so it must not stay installed once the fixture is gone.
    ~HubTest() override { NoticeBox::SetPresenter(nullptr); }

    // Looks at both ends: the chat side can report a connection before the hub has accepted it,
    // and only the hub's side can give it a serial. Returns false when the two have not met within
    // five seconds.
    bool OwnConnectionStands() {
        return QTest::qWaitFor(
            [&] {
                return form.Session().Chat().IsConnected() &&
                       form.Session().Hub().ConnectionCount() >= 1 && OwnSerial() != 0;
            },
            5000);
    }
    // The serial of the hub's connection from the own chat connection, 0 when there is none.
    std::uint64_t OwnSerial() {
        // The first match wins. When a test connects another caller from the same address, the
        // serial stays the same only because the own connection is found before that caller.
        for (const TcpConnection* connection : form.Session().Hub().Connections()) {
            if (connection->RemoteAddress() == Local) {
                return connection->Serial();
            }
        }
        return 0;
    }
    // The online grid with one row per user, the own user in row 1.
    void FillGrid(const std::vector<std::pair<std::string, QString>>& rows) {
        // Entry 0 fills grid row 0, which the tests call row 1: the address goes in column 0 and
        // the name in column 1. The grid takes ownership of the items. setItem adds no rows, so
        // the grid must already have as many as are filled.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            Controls(form).StringGridOnline->setItem(
                static_cast<int>(row), 0,
                new QTableWidgetItem(QString::fromStdString(rows[row].first)));
            Controls(form).StringGridOnline->setItem(static_cast<int>(row), 1,
                                                     new QTableWidgetItem(rows[row].second));
        }
    }
    // Takes rows counted from 1, so row 2 is grid cell (1, 1). The cell is made current first, as
    // a real double click would do, and then the signal is emitted directly; its handlers have run
    // by the time this returns.
    void DoubleClickRow(int row) {
        QTableWidget* grid = Controls(form).StringGridOnline;
        grid->setCurrentCell(row - 1, 1);
        emit grid->cellDoubleClicked(row - 1, 1);
    }
    // A caller that invited this hub, from `address`, and the answer it got.
    std::unique_ptr<LoopbackClient> Caller(const char* address, const std::string& name,
                                           std::string& answer) {
        // The answer leaves through the reference because the client itself has to be returned:
        // the caller is in the room only while its connection lives, so a test must hold on to it
        // even if it never uses it again.
        auto caller = std::make_unique<LoopbackClient>(form.Session().Hub().Port(), address);
        answer = caller->Exchange("Invite:" + name);
        return caller;
    }
    // Two callers the dial-in box took, amy from the other hub's address and bob from nobody's,
    // with the own chat connection standing beside them.
    struct Room {
        std::unique_ptr<LoopbackClient> Amy;
        std::unique_ptr<LoopbackClient> Bob;
    };
    // A failed ASSERT can only leave a function returning void, so this one uses EXPECT and
    // returns the room even after a failure. Tests that build on it check HasFailure() first.
    Room TwoAdmitted() {
        std::string answer;
        Room room{Caller(OtherHub, "amy", answer), nullptr};
        EXPECT_EQ(answer, "Accept");
        room.Bob = Caller(Nobody, "bob", answer);
        EXPECT_EQ(answer, "Accept");
        // Taking a caller makes the own chat connection leave and come back. The room is handed
        // over only with that connection standing, otherwise a line said straight away could miss
        // the board.
        EXPECT_TRUE(OwnConnectionStands());
        return room;
    }
    // The offer the other hub heard on a file connection: the read that opens with an offer's
    // frame (the other hub hears the chat connection too); none within five seconds.
    std::optional<FileFrames::FileOffer> OfferHeard() {
        std::string offered;
        // The result is dropped on purpose: after a time-out `offered` yields no frames, and the
        // function then returns nullopt.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // Every poll goes through all reads again, and a later match overwrites an earlier
                // one, so the latest offer is returned. Only a read's first byte is compared,
                // which passes over talk lines and invitations as well as a read that starts in
                // the middle of a frame.
                for (const std::string& read : otherHubHeard) {
                    if (!read.empty() &&
                        read.front() == static_cast<char>(FileFrames::Kind::Offer)) {
                        offered = read;
                    }
                }
                return !FramesOf(offered).empty();
            },
            5000));
        const std::vector<FileFrames::Frame> frames = FramesOf(offered);
        return frames.empty() ? std::nullopt : FileFrames::DecodeOffer(frames[0].Payload);
    }
    // Sends only the release of the key, since that is what makes the talk line go out. sendEvent
    // delivers directly and does not take the event over, so it can live on the stack, and the
    // line has been handled on return.
    void PressEnterInTalkLine(const QString& text) {
        Controls(form).EditTalk->setText(text);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Controls(form).EditTalk, &release);
    }

    // Members are built in this order and destroyed in reverse: the settings and the server stand
    // before the window, which is given the server's port, and they outlive it.
    FreshSettings fresh;
    ScriptedServer server;
    // No poll comes to clear the status line while a test reads it.
    TfrmKelvamC form{SessionSettings{server.listener.Port(), FreePortAt(Local, OtherHub), Local,
                                     3600000, 3600000, CallWaitMs}};
    // On the port of the window's hub, which is known once that listens.
    std::unique_ptr<TcpListener> otherHub;
    std::vector<std::string> otherHubHeard;
    // Must be set before the call it is meant to answer.
    std::string otherHubAnswer;
    // The texts of the notices the window wanted to show, in order; no box opens that a test would
    // have to close.
    QStringList notices;
};

TEST_F(HubTest, AnInvitationFromAnotherAddressIsAcceptedByTheDialInBoxWhichBringsTheChatHome) {
    // The serial, title and visibility are all recorded or changed beforehand, so each check below
    // can only pass if taking the call did something. The dial-in box is left as the window starts
    // with it, which is ticked.
    const std::uint64_t before = OwnSerial();
    form.setWindowTitle(QStringLiteral("something else"));
    form.hide();
    std::string answer;
    const auto caller = Caller(OtherHub, Gbk("张三"), answer);
    EXPECT_EQ(answer, "Accept");
    // Nobody proved the name: no server certified anyone here.
    EXPECT_EQ(Controls(form).LabelStatus->text(), QStringLiteral("未验证：张三正打入电话。"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvam-本地IP:127.0.0.1"));
    EXPECT_TRUE(form.isVisible());
    // The own chat connection left the hub and came back as a new connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OwnSerial() != before && OwnSerial() != 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Session().Chat().IsConnected(); }, 5000));
    EXPECT_EQ(caller->Socket().state(), QAbstractSocket::ConnectedState);
}

TEST_F(HubTest, AnInvitationFromTheOwnAddressIsAcceptedWithoutReconnectingOrChangingTheWindow) {
    const std::uint64_t before = OwnSerial();
    form.setWindowTitle(QStringLiteral("unchanged"));
    // With the box clear, a caller from another address would be refused, so the yes below comes
    // from the address alone. The status line also shows this caller without the unproven mark.
    Controls(form).CBDialIn->setChecked(false);
    std::string answer;
    const auto caller = Caller(Local, "me", answer);
    EXPECT_EQ(answer, "Accept");
    EXPECT_EQ(Controls(form).LabelStatus->text(), QStringLiteral("me正打入电话。"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("unchanged"));
    EXPECT_EQ(OwnSerial(), before);
}

TEST_F(HubTest, WithTheDialInBoxClearAnInvitationIsRefusedAndTheCallersNameShownCutTo32Bytes) {
    Controls(form).CBDialIn->setChecked(false);
    const std::uint64_t before = OwnSerial();
    std::string answer;
    // The name has 18 characters of two bytes each in GBK, 36 bytes in all. Cut to 32 bytes it
    // keeps 16 characters, so the last two are missing from the status line below.
    const auto caller = Caller(OtherHub, Gbk("一二三四五六七八九十甲乙丙丁戊己庚辛"), answer);
    EXPECT_EQ(answer, "Refuse");
    EXPECT_EQ(Controls(form).LabelStatus->text(),
              QStringLiteral("未验证：一二三四五六七八九十甲乙丙丁戊己正打入电话。"));
    EXPECT_EQ(OwnSerial(), before);
    // Still connected, and hears nothing of the room.
    EXPECT_EQ(caller->Socket().state(), QAbstractSocket::ConnectedState);
    PressEnterInTalkLine(QStringLiteral("secret"));
    EXPECT_EQ(caller->ReceiveFor(200), "");
}

TEST_F(HubTest, TheHubRelaysAnAdmittedCallersLinesToTheOthersButNeverToTheRefused) {
    const Room room = TwoAdmitted();
    // Stops here if a caller was not let in: the lines below would otherwise wait on callers who
    // can hear nothing.
    ASSERT_FALSE(HasFailure());
    const auto& amy = room.Amy;
    const auto& bob = room.Bob;
    // Clearing the box affects only callers still to come; amy and bob stay in the room while eve
    // is refused.
    Controls(form).CBDialIn->setChecked(false);
    ASSERT_TRUE(OwnConnectionStands());  // ticking off does not reconnect; ticking on did
    std::string answer;
    const auto eve = Caller("127.0.0.4", "eve", answer);
    ASSERT_EQ(answer, "Refuse");

    // Two lines in one read are one message: one CR LF at the end, the second "T" kept.
    amy->Send("Tamy:hiTamy:" + Gbk("你好"));
    EXPECT_EQ(bob->Receive(), "Tamy:hiTamy:" + Gbk("你好"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Controls(form).MemoTalkBoard->toPlainText().isEmpty(); }, 5000));
    EXPECT_EQ(Controls(form).MemoTalkBoard->toPlainText(), QStringLiteral("amy:hiTamy:你好\n"));
    EXPECT_EQ(amy->ReceiveFor(100), "");  // the sender never gets its own message back
    EXPECT_EQ(eve->ReceiveFor(100), "");
    eve->Send("Teve:listen to me");
    EXPECT_EQ(amy->ReceiveFor(200), "");
    // No further waiting is needed, as the 200 ms spent listening on amy's side were enough for
    // bob's copy to arrive too.
    EXPECT_EQ(bob->ReceiveFor(0), "");
}

// A member of the room cannot speak as another, nor send the others' clients home with a
// "Refuse" of its own: the hub relays talk lines under the name each came in with, voice as it
// is, and nothing else.
TEST_F(HubTest, AMemberSpeaksOnlyUnderItsOwnNameAndItsControlWordsReachNobody) {
    const Room room = TwoAdmitted();
    ASSERT_FALSE(HasFailure());
    const auto& amy = room.Amy;
    const auto& bob = room.Bob;

    amy->Send("Refuse");
    EXPECT_EQ(bob->ReceiveFor(200), "");
    // Everything between the "T" and the first colon is replaced by the name of the invitation, so
    // "T王小明:我是老板" goes out as "Tamy:我是老板".
    amy->Send("T" + Gbk("王小明") + ":" + Gbk("我是老板"));
    EXPECT_EQ(bob->Receive(), "Tamy:" + Gbk("我是老板"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Controls(form).MemoTalkBoard->toPlainText().isEmpty(); }, 5000));
    EXPECT_EQ(Controls(form).MemoTalkBoard->toPlainText(), QStringLiteral("amy:我是老板\n"));
    // The talk line on the board left amy after her "Refuse" and over the same connection, so a
    // relayed "Refuse" would have reached the own chat connection before it.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(form.Session().Chat().Address(), Local);
    EXPECT_TRUE(form.Session().Chat().IsConnected());
}

TEST_F(HubTest, ANameTypedIntoTheGridIsFoundAndEnterCallsIt) {
    FillGrid({{Local, QStringLiteral("王小明")}, {OtherHub, QStringLiteral("张三")}});
    QTableWidget* grid = Controls(form).StringGridOnline;
    // As an input method hands over what was composed.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("张"));
    QApplication::sendEvent(grid, &composed);
    EXPECT_TRUE(grid->isRowHidden(0));
    EXPECT_FALSE(grid->isRowHidden(1));
    // No cell was made current here: the search has left one row visible, and Enter in the find
    // line calls that one. The search then ends, which hides the line and brings all rows back.
    QTest::keyClick(Controls(form).EditFind, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherHubHeard.empty(); }, 5000));
    // An invitation carries the caller's own name, not that of the row called.
    EXPECT_EQ(otherHubHeard, std::vector<std::string>{"Invite:" + Gbk("王小明")});
    EXPECT_TRUE(Controls(form).EditFind->isHidden());
    EXPECT_FALSE(grid->isRowHidden(0));
}

TEST_F(HubTest, ACallSendsTheInvitationSetsTheCallCaptionAndClearsTheDialInBox) {
    FillGrid({{Local, QStringLiteral("王小明")}, {OtherHub, QStringLiteral("张三")}});
    otherHubAnswer = "Accept";
    DoubleClickRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherHubHeard.empty(); }, 5000));
    EXPECT_EQ(otherHubHeard, std::vector<std::string>{"Invite:" + Gbk("王小明")});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvam-本地IP:127.0.0.1正与张三连接"));
    EXPECT_FALSE(Controls(form).CBDialIn->isChecked());
    EXPECT_EQ(form.Session().Chat().Address(), OtherHub);
    EXPECT_TRUE(Controls(form).EditTalk->hasFocus() || !form.isActiveWindow());

    // Lines typed now go to the other hub; what it relays lands on the board.
    PressEnterInTalkLine(QStringLiteral("你好"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherHubHeard.size() == 2; }, 5000));
    EXPECT_EQ(otherHubHeard[1], "T" + Gbk("王小明") + ":" + Gbk("你好"));
    otherHub->Connections().front()->SendText("T" + Gbk("张三") + ":hi");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Controls(form).MemoTalkBoard->toPlainText().endsWith(QStringLiteral("hi\n"));
        },
        5000));
    EXPECT_EQ(Controls(form).MemoTalkBoard->toPlainText(),
              QStringLiteral("王小明:你好\n张三:hi\n"));
}

// The hub reads what arrives in one piece as one message: a line said right behind the
// invitation used to reach it together with the invitation, which then claimed another name
// and was refused. Lines said before the hub answers go once it has.
TEST_F(HubTest, ALineSaidBeforeTheHubAnswersGoesAfterItsAnswerAndNotWithTheInvitation) {
    FillGrid({{Local, QStringLiteral("王小明")}, {OtherHub, QStringLiteral("张三")}});
    DoubleClickRow(2);
    PressEnterInTalkLine(QStringLiteral("你好"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherHubHeard.empty(); }, 5000));
    EXPECT_EQ(otherHubHeard, std::vector<std::string>{"Invite:" + Gbk("王小明")});
    otherHub->Connections().front()->SendText("Accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherHubHeard.size() == 2; }, 5000));
    EXPECT_EQ(otherHubHeard[1], "T" + Gbk("王小明") + ":" + Gbk("你好"));
}

TEST_F(HubTest, ARefusalIsShownAndTakesTheChatConnectionHome) {
    FillGrid({{OtherHub, QStringLiteral("张三")}});
    otherHubAnswer = "Refuse";
    DoubleClickRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
    // Compared exactly, including the three spaces at the end of the text.
    EXPECT_EQ(notices, QStringList{QStringLiteral("对方不接受对话   ")});
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvam-本地IP:127.0.0.1"));
    EXPECT_EQ(form.Session().Chat().Address(), Local);
    EXPECT_TRUE(OwnConnectionStands());
}

TEST_F(HubTest, ACallThatNeverConnectsGoesHomeAfterItsWaitLeavingCaptionAndBoxAsTheyWere) {
    FillGrid({{Nobody, QStringLiteral("nobody")}});
    form.setWindowTitle(QStringLiteral("before the call"));
    QElapsedTimer clock;
    // Started before the double click, so that the time measured below cannot come out shorter
    // than the wait itself.
    clock.start();
    DoubleClickRow(1);
    // The handler returns at once; the wait is a state with a time-out.
    EXPECT_LT(clock.elapsed(), CallWaitMs);
    EXPECT_EQ(form.Session().Call().Current(), CallMachine::Phase::Calling);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Session().Chat().Address() == Local; },
                                CallWaitMs + 5000));
    // Although nothing listens at that address, the call gets its full wait; going home on the
    // first failed attempt would fail here.
    EXPECT_GE(clock.elapsed(), CallWaitMs);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("before the call"));
    EXPECT_TRUE(Controls(form).CBDialIn->isChecked());
    EXPECT_EQ(form.Session().Chat().Address(), Local);
    EXPECT_TRUE(OwnConnectionStands());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(HubTest, ASecondDoubleClickDuringTheWaitAbandonsTheFirstCall) {
    FillGrid({{Nobody, QStringLiteral("nobody")}, {OtherHub, QStringLiteral("张三")}});
    DoubleClickRow(1);
    // Makes sure that the first call is really still pending, otherwise the second double click
    // would have nothing to abandon.
    ASSERT_TRUE(form.Session().CallWaiting());
    DoubleClickRow(2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.windowTitle() == QStringLiteral("Kelvam-本地IP:127.0.0.1正与张三连接"); },
        5000));
    EXPECT_EQ(otherHub->ConnectionCount(), 1u);
    // No wait is left running that could bring the chat connection home.
    EXPECT_FALSE(form.Session().CallWaiting());
    EXPECT_EQ(form.Session().Call().Current(), CallMachine::Phase::InCall);
    EXPECT_EQ(form.Session().Chat().Address(), OtherHub);
    EXPECT_TRUE(form.Session().Chat().IsConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherHubHeard.empty(); }, 5000));
    EXPECT_EQ(otherHubHeard, std::vector<std::string>{"Invite:" + Gbk("王小明")});
}

TEST_F(HubTest, DoubleClickingTheOwnRowFetchesTheBoardAndLeavesTheChatConnectionAlone) {
    FillGrid({{Local, QStringLiteral("王小明")}});
    form.setWindowTitle(QStringLiteral("in a call"));
    const std::uint64_t before = OwnSerial();
    // The opening already made requests, so the new one is recognised by the count going up by
    // one.
    const std::size_t requests = server.requests.size();
    DoubleClickRow(1);
    ASSERT_TRUE(server.WaitForRequests(requests + 1));
    EXPECT_EQ(server.requests.back(), "GetMsg:" + Gbk("王小明"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Kelvam-本地IP:127.0.0.1"));
    EXPECT_EQ(OwnSerial(), before);
}

TEST_F(HubTest, DoubleClickingAnEmptyRowOnlyMovesTheFocus) {
    form.setWindowTitle(QStringLiteral("unchanged"));
    const std::size_t requests = server.requests.size();
    DoubleClickRow(5);
    // The event loop has not run since the double click, so a request just made could not have
    // reached the server's list yet. It would show here as pending, which is why both are checked.
    EXPECT_EQ(form.Session().Presence().RequestsPending(), 0u);
    EXPECT_EQ(form.Session().Call().Current(), CallMachine::Phase::Home);
    EXPECT_FALSE(form.Session().CallWaiting());
    EXPECT_EQ(server.requests.size(), requests);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("unchanged"));
    EXPECT_EQ(otherHub->ConnectionCount(), 0u);
}

TEST_F(HubTest, EnterSendsTheTalkLineAsTypedAlsoWhenEmptyAndShowsItOnTheOwnBoard) {
    std::string answer;
    const auto listener = Caller(OtherHub, "amy", answer);
    ASSERT_EQ(answer, "Accept");
    // Letting amy in made the own chat connection come back anew; a line typed before it stands
    // could be lost.
    ASSERT_TRUE(OwnConnectionStands());
    PressEnterInTalkLine(QStringLiteral("明天开会"));
    EXPECT_EQ(listener->Receive(), "T" + Gbk("王小明") + ":" + Gbk("明天开会"));
    EXPECT_TRUE(Controls(form).EditTalk->text().isEmpty());
    // An empty line is still sent: the speaker and the colon with nothing after them.
    PressEnterInTalkLine(QString());
    EXPECT_EQ(listener->Receive(), "T" + Gbk("王小明") + ":");
    EXPECT_EQ(Controls(form).MemoTalkBoard->toPlainText(),
              QStringLiteral("王小明:明天开会\n王小明:\n"));

    // Other keys send nothing.
    Controls(form).EditTalk->setText(QStringLiteral("typing"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(Controls(form).EditTalk, &release);
    EXPECT_EQ(listener->ReceiveFor(100), "");
    EXPECT_EQ(Controls(form).EditTalk->text(), QStringLiteral("typing"));
}

TEST_F(HubTest, TheOwnLinePagesTheBoardDownOnceWhileArrivingLinesDoNotScrollIt) {
    // The window is given a fixed size and really shown, because the scroll bar has no meaningful
    // page step before the board is laid out.
    form.resize(596, 359);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QString lines;
    for (int i = 0; i < 100; ++i) {
        lines += QStringLiteral("line %1\n").arg(i);
    }
    Controls(form).MemoTalkBoard->setPlainText(lines);
    QScrollBar* bar = Controls(form).MemoTalkBoard->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    PressEnterInTalkLine(QStringLiteral("x"));
    // One page down (the cursor's line may add one more line).
    EXPECT_GE(bar->value(), bar->pageStep());
    EXPECT_LE(bar->value(), bar->pageStep() + 1);

    std::string answer;
    const auto amy = Caller(OtherHub, "amy", answer);
    ASSERT_TRUE(OwnConnectionStands());
    amy->Send("Tamy:hi");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Controls(form).MemoTalkBoard->toPlainText().endsWith(QStringLiteral("amy:hi\n"));
        },
        5000));
    // The arriving line was added at the end, yet the bar stands at the top, neither at the new
    // line nor where the own line had paged to.
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(HubTest, TickingTheDialInBoxBringsTheChatHomeAndKeepsTheCallCaption) {
    FillGrid({{OtherHub, QStringLiteral("张三")}});
    DoubleClickRow(1);
    // The box clears once the call connects, so this also waits for the call to stand before the
    // box is ticked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Controls(form).CBDialIn->isChecked(); }, 5000));
    ASSERT_EQ(form.Session().Chat().Address(), OtherHub);
    const QString callCaption = form.windowTitle();
    Controls(form).CBDialIn->setChecked(true);
    // The address changes within the click itself, while the connection to it is only made once
    // the event loop runs; hence the wait that follows.
    EXPECT_EQ(form.Session().Chat().Address(), Local);
    EXPECT_TRUE(OwnConnectionStands());
    EXPECT_EQ(form.windowTitle(), callCaption);
}

TEST_F(HubTest, ClosingTheWindowDuringACallsWaitEndsTheWaitAndClosesHubAndChat) {
    FillGrid({{Nobody, QStringLiteral("nobody")}});
    form.show();
    DoubleClickRow(1);
    form.close();
    EXPECT_FALSE(form.Session().Hub().IsOpen());
    EXPECT_FALSE(form.Session().Chat().IsConnected());
    // No wait is left whose end could bring anything back.
    EXPECT_FALSE(form.Session().CallWaiting());
    EXPECT_FALSE(form.Session().HomeRetryScheduled());
    // Still the address of the call: going home would have set it to the local one.
    EXPECT_EQ(form.Session().Chat().Address(), Nobody);
}

}  // namespace

namespace {

TEST_F(HubTest, SendingFilesToARowOffersWhatWasPickedToThatUsersHub) {
    TempFolder folder;
    WriteWholeFile(folder.File("notes.txt"), "hello");
    FillGrid({{Local, QStringLiteral("王小明")}, {OtherHub, QStringLiteral("张三")}});
    Controls(form).StringGridOnline->setCurrentCell(1, 1);
    // Stands in for the user's choice of files, so no dialog opens.
    form.PickFiles = [&] { return QStringList{QString::fromStdString(folder.File("notes.txt"))}; };
    form.findChild<QAction*>(QStringLiteral("SendFileAction"))->trigger();
    const auto offer = OfferHeard();
    ASSERT_TRUE(offer.has_value());
    ASSERT_EQ(offer->Files.size(), 1u);
    // The offer names the file without its folder, so the callee does not learn the sender's path.
    // The size is that of "hello", 5 bytes.
    EXPECT_EQ(offer->Files[0].Path, "notes.txt");
    EXPECT_EQ(offer->Files[0].Size, 5u);
}

TEST_F(HubTest, AnOfferIsAskedBesideTheWindowAndAYesReceivesTheFileIntoTheFolder) {
    TempFolder downloads;
    form.Session().Files().SetFolder(downloads.Path());
    // This sender never invites itself: a file connection opens directly with its offer. Nobody
    // proved a name on it, so the question shows its address with the unproven mark.
    LoopbackClient sender(form.Session().Hub().Port(), Nobody);
    FileFrames::FileOffer offer;
    offer.Id.fill(3);
    // The size has to match what is sent later: "hello" is 5 bytes.
    offer.Files = {{"报告.txt", 5}};
    sender.Send(FileFrames::Encode(FileFrames::Kind::Offer, FileFrames::EncodeOffer(offer)));
    QMessageBox* question = nullptr;
    // The question is a child of the window and does not block, so it is looked up by its object
    // name until it is visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            question = form.findChild<QMessageBox*>(QStringLiteral("FileOfferQuestion"));
            return question != nullptr && question->isVisible();
        },
        5000));
    EXPECT_TRUE(question->text().contains(QStringLiteral("未验证：127.0.0.3")));
    EXPECT_TRUE(question->text().contains(QStringLiteral("报告.txt")));
    // Pressing Enter without reading must not take the file, so No is the default.
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));
    question->button(QMessageBox::Yes)->click();

    std::string answers;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Reads are appended because a frame may arrive split over several of them, or two
            // frames in one. The first frame tells that the user is being asked, the second comes
            // with the yes.
            answers += sender.ReceiveFor(10);
            return FramesOf(answers).size() >= 2;
        },
        5000));
    EXPECT_EQ(FramesOf(answers)[0].FrameKind, FileFrames::Kind::Asked);
    EXPECT_EQ(FramesOf(answers)[1].FrameKind, FileFrames::Kind::Accept);
    // Three frames in one send: the bytes, the hash of the piece and the hash of the whole file.
    // The file fits in one piece, so both hashes are taken over the same five bytes.
    sender.Send(FileFrames::Encode(FileFrames::Kind::Data, FileFrames::EncodeData(0, "hello")) +
                FileFrames::Encode(FileFrames::Kind::Piece,
                                   FileFrames::EncodePiece({0, 0, Sha256::Of("hello")})) +
                FileFrames::Encode(FileFrames::Kind::FileEnd,
                                   FileFrames::EncodeFileEnd({0, Sha256::Of("hello")})));
    // The file is read only after the status line reports it as received; before that it may not
    // be complete under its name.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Controls(form).LabelStatus->text().startsWith(QStringLiteral("已收到")); },
        5000));
    EXPECT_EQ(ReadWholeFile(downloads.File("报告.txt")), "hello");
}

}  // namespace

namespace {

TEST_F(HubTest, FilesDroppedOnTheTalkBoardDuringACallAreOfferedToTheCallee) {
    TempFolder folder;
    WriteWholeFile(folder.File("minutes.txt"), "notes of the call");
    otherHubAnswer = "Accept";
    FillGrid({{Local, QStringLiteral("王小明")}, {OtherHub, QStringLiteral("张三")}});
    DoubleClickRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Session().Calling(); }, 5000));
    // Drops the invitation heard so far, leaving only what arrives after the drop.
    otherHubHeard.clear();

    // Both events below only point to this data, so it has to outlive them.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.File("minutes.txt")))});
    // A text board is a scroll area and gets its drag and drop events through its viewport, so
    // they are sent there.
    QWidget* board = Controls(form).MemoTalkBoard->viewport();
    // Sent before the drop, as in a real drag: a widget that does not accept the entering drag is
    // never offered the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(board, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(board, &drop);
    EXPECT_TRUE(drop.isAccepted());

    const auto offer = OfferHeard();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->Files.at(0).Path, "minutes.txt");
    // Nothing of the file came as talk on the board.
    EXPECT_FALSE(Controls(form).MemoTalkBoard->toPlainText().contains(QStringLiteral("minutes")));
}

}  // namespace
