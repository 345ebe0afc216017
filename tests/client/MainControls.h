/*
 * Looks up the main window's child objects by type and object name and keeps plain pointers to
 * them, so that a test can read and drive them directly. Construction does all the lookups and
 * throws at the first that fails, so a finished object holds no null pointer. The window must
 * outlive the pointers, which own nothing.
 */
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QWidget>
#include <stdexcept>
#include <string>

// The main window's designed controls, found by their names, as automation finds them: the
// window keeps them to itself.
struct MainControls {
    // One missing control fails the whole construction, even for a test that needs only another
    // one.
    explicit MainControls(const QWidget& window)
        : Splitter1(Find<QSplitter>(window, "Splitter1")),
          PanelStatus(Find<QWidget>(window, "PanelStatus")),
          LabelStatus(Find<QLabel>(window, "LabelStatus")),
          BevelMsg(Find<QFrame>(window, "BevelMsg")),
          Label2(Find<QLabel>(window, "Label2")),
          ImageMsg(Find<QLabel>(window, "ImageMsg")),
          CBRecord(Find<QCheckBox>(window, "CBRecord")),
          ClearMsgBtn(Find<QPushButton>(window, "ClearMsgBtn")),
          Panel2(Find<QWidget>(window, "Panel2")),
          StringGridOnline(Find<QTableWidget>(window, "StringGridOnline")),
          Panel3(Find<QWidget>(window, "Panel3")),
          Panel4(Find<QWidget>(window, "Panel4")),
          Panel6(Find<QWidget>(window, "Panel6")),
          MemoTalkBoard(Find<QPlainTextEdit>(window, "MemoTalkBoard")),
          PanelTalk(Find<QWidget>(window, "PanelTalk")),
          Label1(Find<QLabel>(window, "Label1")),
          EditTalk(Find<QLineEdit>(window, "EditTalk")),
          MsgBtn(Find<QPushButton>(window, "MsgBtn")),
          ImageTaskBar(Find<QLabel>(window, "ImageTaskBar")),
          TimerBtn(Find<QPushButton>(window, "TimerBtn")),
          CBDialIn(Find<QCheckBox>(window, "CBDialIn")),
          EditFind(Find<QLineEdit>(window, "EditFind")),
          HistoryAction(Find<QAction>(window, "HistoryAction")) {}

    template <typename Control>
    static Control* Find(const QWidget& window, const char* name) {
        // The search goes down through nested children, so controls inside panels are found too.
        // Type and name must both match: a QLabel named "EditTalk" would count as missing here.
        Control* found = window.findChild<Control*>(QString::fromLatin1(name));
        if (found == nullptr) {
            throw std::runtime_error(std::string("the main window has no control ") + name);
        }
        return found;
    }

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
    QLineEdit* EditFind;
    // An action is no widget, but findChild covers any QObject below the window.
    QAction* HistoryAction;
};

// Every call repeats all the lookups. The pointers stay usable after the returned temporary is
// gone, as in Controls(window).MsgBtn->x().
inline MainControls Controls(const QWidget& window) {
    return MainControls(window);
}
