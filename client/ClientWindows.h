#pragma once

#include "client/IMsg.h"
#include "client/Logon.h"
#include "client/Main.h"
#include "client/Prompt.h"
#include "client/Register.h"
#include "client/Schedule.h"

// The client's six windows, each made once, in this order, and kept until the program ends:
// the main window first, so it is the one whose closing ends the program. The dialogs are the
// main window's children, owned and destroyed by it; the logon dialog is handed the
// registration dialog once that exists, and opens it only on a click.
class ClientWindows {
  public:
    explicit ClientWindows(ClientPorts ports = ClientPorts());

    TfrmKelvamC Main;
    TfrmSchedule* Schedule;
    TfrmLogon* Logon;
    TfrmRegister* Register;
    TfrmPrompt* Prompt;
    TfrmIMsg* IMsg;
};
