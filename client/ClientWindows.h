#pragma once

#include "IMsg.h"
#include "Logon.h"
#include "Main.h"
#include "Prompt.h"
#include "Register.h"
#include "Schedule.h"

// The client's six windows, each made once, in this order, and kept until the program ends:
// the main window first, so it is the one whose closing ends the program. The logon dialog is
// handed the registration dialog before that exists; it opens it only on a click.
class ClientWindows {
  public:
    explicit ClientWindows(ClientPorts ports = ClientPorts());

    TfrmKelvamC Main;
    TfrmSchedule Schedule;
    TfrmLogon Logon;
    TfrmRegister Register;
    TfrmPrompt Prompt;
    TfrmIMsg IMsg;
};
