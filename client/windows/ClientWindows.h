#pragma once

#include "client/windows/History.h"
#include "client/windows/IMsg.h"
#include "client/windows/Logon.h"
#include "client/windows/Main.h"
#include "client/windows/Prompt.h"
#include "client/windows/Register.h"
#include "client/windows/Schedule.h"
#include "client/windows/Transfers.h"
#include "common/Clock.h"

// The client's eight windows, each made once, in this order, and kept until the program ends:
// the main window first, whose closing closes the session (the program quits once the session
// has ended, so the log-off always leaves). The dialogs are the main window's children, owned
// and destroyed by it; the logon dialog is handed the registration dialog, and the schedule its
// prompt, once they exist. Every tick of the session's reminders runs the schedule's reminder
// pass.
class ClientWindows {
  public:
    explicit ClientWindows(SessionSettings ports = SessionSettings());

    SystemClock Clock;
    TfrmKelvamC Main;
    TfrmSchedule* Schedule;
    TfrmLogon* Logon;
    TfrmRegister* Register;
    TfrmPrompt* Prompt;
    TfrmIMsg* IMsg;
    TfrmHistory* History;
    TfrmTransfers* Transfers;
};
