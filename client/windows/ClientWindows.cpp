/*
 * Builds the client's windows and joins them. Members are constructed in the order of their
 * declaration, so Clock and Main, with its session, exist before the dialogs that borrow them.
 */
#include "client/windows/ClientWindows.h"

ClientWindows::ClientWindows(SessionSettings ports)
    : Main(ports),
      Schedule(new TfrmSchedule(Main.Session().SharedState(), Clock, &Main)),
      Logon(new TfrmLogon([this](const LogOnDetails& logOn) { Main.LoggedOn(logOn); }, &Main,
                          ports.Server)),
      Register(new TfrmRegister(&Main, ports.Server)),
      Prompt(new TfrmPrompt(&Main)),
      IMsg(new TfrmIMsg(Main.Session().SharedState(), &Main)),
      History(new TfrmHistory(Main.Session().History(), &Main)),
      Transfers(new TfrmTransfers(Main.Session().Files(), &Main)) {
    // The pointers and callbacks are set last, when both ends exist; the callbacks hold `this`, so
    // this object must outlive their use.
    Logon->SetRegisterDialog(Register);
    Schedule->SetPrompt(Prompt);
    Main.Session().Reminders().OnTick = [this] { Schedule->CheckReminders(); };
    Schedule->OnReminder = [this](const QString& note) {
        Main.NoticeWhenAway(QStringLiteral("提醒：") + note);
    };
    Main.SetDialogs({Logon, Schedule, IMsg, History, Transfers});
}
