// The main window's presence connection against a scripted server on loopback: the replies it
// reads into the grid, the sign, the talk board and the status line, and the requests it sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "client/windows/IMsg.h"
#include "client/windows/Main.h"
#include "tests/client/MainControls.h"
#include "tests/client/Modal.h"
#include "tests/client/ScriptedServer.h"
#include "tests/support/Gbk.h"
#include "tests/support/GridCells.h"
#include "tests/support/QtPrinters.h"

namespace {

constexpr char Sep = '\x11';
constexpr char End = '\x12';

class PresenceTest : public testing::Test {
  protected:
    // The session online as after the logon dialog; no poll comes unless a test asks for one.
    explicit PresenceTest(int firstPollMs = NoPollMs)
        : form(SessionSettings{server.listener.Port(), 0, "127.0.0.1", firstPollMs}) {
        form.SetDialogs({nullptr, nullptr, leaveMessage});
        form.Session().LogOn({"127.0.0.1", "127.0.0.1", Gbk("王小明"), "pw"});
        EXPECT_TRUE(server.WaitForRequests(1));
        EXPECT_EQ(server.requests.front(), "GetUsers:");
    }

    // Sends `reply` from the server and waits until `shown` holds.
    void Reply(const std::string& reply, const std::function<bool()>& shown) {
        server.latest->SendText(reply);
        EXPECT_TRUE(QTest::qWaitFor(shown, 5000)) << reply;
    }
    const QTableWidget& Grid() const { return *Controls(form).StringGridOnline; }
    bool RowsEmptyFrom(int first) const {
        for (int row = first; row < TfrmKelvamC::GridRows; ++row) {
            if (Row(Grid(), row) != QStringList(4, QString())) {
                return false;
            }
        }
        return true;
    }
    // A request made by the user, then the one that follows it on the wire.
    std::string NextRequest(const std::function<void()>& action) {
        const std::size_t before = server.requests.size();
        action();
        return server.WaitForRequests(before + 1) ? server.requests.back() : std::string();
    }

    static constexpr int NoPollMs = 3600000;
    ScriptedServer server;
    TfrmKelvamC form;
    TfrmIMsg* leaveMessage =
        new TfrmIMsg(form.Session().SharedState(), &form);  // owned by the window
};

TEST_F(PresenceTest, TheUserListStopsAtAnEmptyNameAndTheBoardIsAskedFor) {
    Reply("Users:" + Gbk("张三") + Sep + "B" + Sep + Sep + "C" + Sep,
          [&] { return server.requests.size() == 2; });
    EXPECT_EQ(form.Session().SharedState().UserNames, (std::vector<std::string>{Gbk("张三"), "B"}));
    EXPECT_EQ(server.requests.back(), "GetMsg:" + Gbk("王小明"));

    Reply("Users:nobody", [&] { return server.requests.size() == 3; });
    EXPECT_TRUE(form.Session().SharedState().UserNames.empty());
}

TEST_F(PresenceTest, OnlineRepliesFillRefillAndEmptyTheGridAndSetTheSign) {
    const std::string three =
        "10.0.0.7" + std::string(1, Sep) + "carl" + Sep + Gbk("男") + Sep + End;
    Reply("Online:NewMsg10.0.0.5" + std::string(1, Sep) + Gbk("张三") + Sep + Gbk("男") + Sep +
              Gbk("研发部") + Sep + End + "10.0.0.6" + Sep + "bob" + Sep + Sep + Sep + End + three,
          [&] { return Cell(Grid(), 1, 3) == "carl"; });
    EXPECT_TRUE(Controls(form).ImageMsg->isVisibleTo(&form));
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"10.0.0.5", "张三", "男", "研发部"}));
    EXPECT_EQ(Row(Grid(), 2), (QStringList{"10.0.0.6", "bob", "", ""}));
    EXPECT_EQ(Row(Grid(), 3), (QStringList{"10.0.0.7", "carl", "男", ""}));
    EXPECT_TRUE(RowsEmptyFrom(4));

    Reply("Online:OldMsg" + three, [&] { return !Controls(form).ImageMsg->isVisibleTo(&form); });
    EXPECT_EQ(Row(Grid(), 1), (QStringList{"10.0.0.7", "carl", "男", ""}));
    EXPECT_TRUE(RowsEmptyFrom(2));

    Reply("Online:NewMsg", [&] { return Controls(form).ImageMsg->isVisibleTo(&form); });
    EXPECT_TRUE(RowsEmptyFrom(1));
    EXPECT_EQ(Controls(form).StringGridOnline->horizontalHeaderItem(1)->text(),
              QStringLiteral("姓名"));
}

TEST_F(PresenceTest, EveryUserOnlineHasARowAndTypingFindsOneByNameOrRemark) {
    std::string reply = "Online:OldMsg";
    for (int user = 1; user <= 5000; ++user) {
        reply += "127.0." + std::to_string(user / 250) + "." + std::to_string(user % 250 + 1) +
                 Sep + "u" + std::to_string(user) + Sep + Sep +
                 Gbk("第" + std::to_string(user) + "组") + Sep + End;
    }
    QTableWidget* grid = Controls(form).StringGridOnline;
    QLineEdit* find = Controls(form).EditFind;
    Reply(reply, [&] { return grid->rowCount() == 5000 && Cell(Grid(), 1, 5000) == "u5000"; });
    EXPECT_EQ(Cell(Grid(), 1, 1), "u1");
    EXPECT_TRUE(find->isHidden());
    const auto shown = [&] {
        QStringList names;
        for (int row = 0; row < grid->rowCount(); ++row) {
            if (!grid->isRowHidden(row)) {
                names << Cell(Grid(), 1, row + 1);
            }
        }
        return names;
    };

    // Typed into the grid, case aside: the box opens with it, and one row is left, chosen.
    QTest::keyClicks(grid, QStringLiteral("U4321"));
    EXPECT_FALSE(find->isHidden());
    EXPECT_EQ(find->text(), QStringLiteral("U4321"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("u4321")});
    EXPECT_EQ(grid->currentRow(), 4320);
    // By the remark, in Chinese: the chosen row still shows and stays chosen; Up and Down move
    // among the rows left, over the hidden ones.
    find->setText(QStringLiteral("第432"));
    EXPECT_EQ(shown().size(), 11);
    EXPECT_EQ(shown().front(), QStringLiteral("u432"));
    const auto chosen = [&] { return Cell(Grid(), 1, grid->currentRow() + 1); };
    EXPECT_EQ(chosen(), QStringLiteral("u4321"));
    QTest::keyClick(find, Qt::Key_Up);
    QTest::keyClick(find, Qt::Key_Up);
    EXPECT_EQ(chosen(), QStringLiteral("u432"));
    QTest::keyClick(find, Qt::Key_Down);
    EXPECT_EQ(chosen(), QStringLiteral("u4320"));
    // Escape shows everyone again and keeps the choice.
    QTest::keyClick(find, Qt::Key_Escape);
    EXPECT_TRUE(find->isHidden());
    EXPECT_EQ(shown().size(), 5000);
    EXPECT_EQ(chosen(), QStringLiteral("u4320"));
}

TEST_F(PresenceTest, FewerUsersThanAScreenfulLeaveTheDesignedEmptyRows) {
    Reply("Online:OldMsg10.0.0.1" + std::string(1, Sep) + "u1" + Sep + Sep + Sep + End,
          [&] { return Cell(Grid(), 1, 1) == "u1"; });
    EXPECT_EQ(Controls(form).StringGridOnline->rowCount(), TfrmKelvamC::GridRows - 1);
    EXPECT_TRUE(RowsEmptyFrom(2));
}

TEST_F(PresenceTest, TheBoardReplacesTheTalkBoardWithCrLfAsLineBreaksAndAloneEmptiesIt) {
    Controls(form).MemoTalkBoard->setPlainText(QStringLiteral("a chat line"));
    Reply("Msg:" + Gbk("时间:2026-12-15 10:00:00\r\n作者:张三\r\n内容:你好\r\n\r\n"),
          [&] { return Controls(form).MemoTalkBoard->toPlainText().startsWith("时间"); });
    EXPECT_EQ(Controls(form).MemoTalkBoard->toPlainText(),
              QStringLiteral("时间:2026-12-15 10:00:00\n作者:张三\n内容:你好\n\n"));

    Reply("Msg:", [&] { return Controls(form).MemoTalkBoard->toPlainText().isEmpty(); });
}

// The first poll as the program has it, a second after the logon.
class PresenceTick : public PresenceTest {
  protected:
    PresenceTick() : PresenceTest(SessionSettings().FirstPollMs) {}
};

TEST_F(PresenceTick, AnyOtherReplyGoesWholeToTheStatusLineAndTheNextTickClearsIt) {
    // The scripted server is one of the wire as it stands: the connection is in the clear,
    // which the tick marks.
    const QString unprotected = QStringLiteral("未加密");
    int reminderChecks = 0;
    form.Session().Reminders().OnTick = [&] { ++reminderChecks; };
    const std::string online = "Online:NewMsg1.2.3.4" + std::string(1, Sep) + "amy" + Sep + End;
    // Two replies read together are one, known by its first bytes.
    Reply(Gbk("发送成功") + online, [&] {
        return Controls(form).LabelStatus->text().startsWith(QStringLiteral("发送成功"));
    });
    // Whole, its separators shown as what they are: characters that have no picture.
    EXPECT_EQ(Controls(form).LabelStatus->text(),
              QStringLiteral("发送成功Online:NewMsg1.2.3.4\uFFFD"
                             "amy\uFFFD\uFFFD"));
    EXPECT_TRUE(RowsEmptyFrom(1));

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Controls(form).LabelStatus->text() == unprotected; }, 5000));
    ASSERT_TRUE(server.WaitForRequests(2));
    // The poll asks for changes, with where the hub listens; this server, as the design's,
    // answers a request it does not know with the address: the client asks for the whole
    // list at once and polls so from then on, the address shown nowhere.
    EXPECT_EQ(server.requests.back(), "GetChanges:" + std::string(1, Sep) +
                                          std::to_string(form.Session().Hub().Port()) + Sep);
    server.latest->SendText("127.0.0.1");
    ASSERT_TRUE(server.WaitForRequests(3));
    EXPECT_EQ(server.requests.back(), "GetOnline:");
    EXPECT_EQ(Controls(form).LabelStatus->text(), unprotected);
    EXPECT_EQ(form.Session().Presence().PollInterval(), SessionSettings().PollIntervalMs);
    // The reminders are looked for with the first poll, by a timer of their own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reminderChecks == 1; }, 5000));
}

TEST_F(PresenceTest, TheSignAndTheClearButtonAskForTheBoardAndToClearIt) {
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Reply("Online:NewMsg", [&] { return Controls(form).ImageMsg->isVisible(); });
    EXPECT_EQ(NextRequest([&] { QTest::mouseClick(Controls(form).ImageMsg, Qt::LeftButton); }),
              "GetMsg:" + Gbk("王小明"));
    EXPECT_TRUE(Controls(form).ImageMsg->isVisible());
    Reply("Msg:", [&] { return Controls(form).MemoTalkBoard->toPlainText().isEmpty(); });

    Controls(form).MemoTalkBoard->setFocus();
    EXPECT_EQ(NextRequest([&] { Controls(form).ClearMsgBtn->click(); }),
              "ClearMsg:" + Gbk("王小明"));
    EXPECT_TRUE(Controls(form).EditTalk->hasFocus());
}

TEST_F(PresenceTest, LeavingAMessageSendsRecipientAuthorAndTextAndEmptiesTheTalkLine) {
    Reply("Users:" + Gbk("张三") + Sep + "bob" + Sep, [&] { return server.requests.size() == 2; });
    Reply("Msg:", [&] { return Controls(form).MemoTalkBoard->toPlainText().isEmpty(); });
    Controls(form).EditTalk->setText(QStringLiteral("draft"));
    const std::string request = NextRequest([&] {
        RunModal(
            *leaveMessage, [&] { Controls(form).MsgBtn->click(); },
            [&] {
                leaveMessage->EditReceiptor->setCurrentIndex(0);
                leaveMessage->MemoMsg->setPlainText(QStringLiteral("明天开会\n三楼"));
                leaveMessage->SendBtn->click();
            });
    });
    EXPECT_EQ(request, "PutMsg:" + Gbk("张三") + Sep + Gbk("作者:王小明\r\n内容:明天开会\r\n三楼") +
                           "\r\n\r\n");
    EXPECT_TRUE(Controls(form).EditTalk->text().isEmpty());
    Reply(Gbk("发送成功"),
          [&] { return Controls(form).LabelStatus->text() == QStringLiteral("发送成功"); });

    // The plain case, byte for byte, with the texts kept from the last use but the recipient.
    leaveMessage->MemoMsg->setPlainText(QStringLiteral("hi"));
    const std::string plain = NextRequest([&] {
        RunModal(
            *leaveMessage, [&] { Controls(form).MsgBtn->click(); },
            [&] {
                EXPECT_EQ(leaveMessage->EditReceiptor->currentText(), QStringLiteral("张三"));
                leaveMessage->EditReceiptor->setCurrentText(QStringLiteral("bob"));
                leaveMessage->SendBtn->click();
            });
    });
    EXPECT_EQ(plain, std::string("PutMsg:bob\x11") + Gbk("作者:王小明") + "\r\n" + Gbk("内容:") +
                         "hi\r\n\r\n");
}

TEST_F(PresenceTest, CancellingTheLeaveMessageDialogSendsNothingAndKeepsTheTalkLine) {
    Reply("Users:bob" + std::string(1, Sep), [&] { return server.requests.size() == 2; });
    Controls(form).MemoTalkBoard->setPlainText(QStringLiteral("before the board"));
    Reply("Msg:", [&] { return Controls(form).MemoTalkBoard->toPlainText().isEmpty(); });
    Controls(form).EditTalk->setText(QStringLiteral("draft"));
    const std::size_t before = server.requests.size();
    for (const auto& answer : std::vector<std::function<void()>>{
             [&] { leaveMessage->CancelBtn->click(); }, [&] { leaveMessage->close(); }}) {
        RunModal(
            *leaveMessage, [&] { Controls(form).MsgBtn->click(); }, answer);
    }
    // Whatever the dialog had sent would wait for no answer: the next request shows it.
    form.Session().FetchBoard();
    ASSERT_TRUE(server.WaitForRequests(before + 1));
    EXPECT_EQ(server.requests.back(), "GetMsg:" + Gbk("王小明"));
    EXPECT_EQ(Controls(form).EditTalk->text(), QStringLiteral("draft"));
}

}  // namespace
