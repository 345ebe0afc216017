/*
 * Builds the client's windows, links those that need one another once all exist, and hangs the
 * reminder pass on the main window's poll tick.
 */
#include "client/ClientWindows.h"

ClientWindows::ClientWindows(ClientPorts ports)
    : Main(ports),
      Schedule(new TfrmSchedule(Main.State, Clock, &Main)),
      Logon(new TfrmLogon(Main.State, Main.Timer1, &Main, ports.Server)),
      Register(new TfrmRegister(&Main, ports.Server)),
      Prompt(new TfrmPrompt(&Main)),
      IMsg(new TfrmIMsg(Main.State, &Main)) {
    Logon->SetRegisterDialog(Register);
    Schedule->SetPrompt(Prompt);
    Main.ReminderCheck = [this] { Schedule->CheckReminders(); };
    Main.SetDialogs({Logon, Schedule, IMsg});
}
