#pragma once

#include <functional>
#include <string>

#include "client/core/ClientState.h"
#include "client/session/ServerConnection.h"
#include "client/windows/FormDialog.h"

class QLineEdit;
class QPushButton;
class TfrmRegister;

// The first thing a user meets: logs on over a connection of its own to the stored server
// address, and ends with OK when the server says the logon succeeded, after handing the name
// and the password to whoever brings the client online.
class TfrmLogon : public FormDialog {
  public:
    using LoggedOnHook = std::function<void(const LogOnDetails& logOn)>;

    explicit TfrmLogon(LoggedOnHook loggedOn, QWidget* parent = nullptr,
                       std::uint16_t serverPort = 6666);
    // The registration dialog is made after this one; it is opened only on a click.
    void SetRegisterDialog(TfrmRegister* registerDialog) { registerDialog_ = registerDialog; }

    QLineEdit* EditName;
    QLineEdit* EditPassword;
    QPushButton* LogonBtn;
    QPushButton* CloseBtn;
    QPushButton* RegisterBtn;
    QLineEdit* CBHost;
    ServerConnection ClientSocket1;

  private:
    void FormShow() override;
    void ClientSocket1Connect();
    void LogonBtnClick();
    void ClientSocket1Read(std::string_view reply);
    void RegisterBtnClick();
    void CloseBtnClick();
    void FormClose() override;

    // Where the standing connection goes and comes from: what a log-on hands on.
    std::string host_;
    std::string localIP_;
    LoggedOnHook loggedOn_;
    TfrmRegister* registerDialog_ = nullptr;
};
