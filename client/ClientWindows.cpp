#include "ClientWindows.h"

ClientWindows::ClientWindows(ClientPorts ports)
    : Main(ports),
      Schedule(&Main),
      Logon(Main.State, Main.Timer1, Register, &Main, ports.Server),
      Register(&Main, ports.Server),
      Prompt(&Main),
      IMsg(Main.State, &Main) {
    Main.SetDialogs({&Logon, &Schedule, &IMsg});
}
