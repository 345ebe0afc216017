#pragma once

#include <functional>

#include "client/FormDialog.h"
#include "common/MessageText.h"
#include "platform/TcpClient.h"

class QLineEdit;
class QPushButton;
class TfrmRegister;
struct ClientState;

// The first thing a user meets: logs on over a connection of its own to the stored server
// address, and ends with OK when the server says the logon succeeded, after handing the name
// and the password to whoever keeps the client online.
class TfrmLogon : public FormDialog {
  public:
    using LoggedOnHook = std::function<void(const MessageText& name, const MessageText& password)>;

    TfrmLogon(ClientState& state, LoggedOnHook loggedOn, QWidget* parent = nullptr,
              std::uint16_t serverPort = 6666);
    // The registration dialog is made after this one; it is opened only on a click.
    void SetRegisterDialog(TfrmRegister* registerDialog) { registerDialog_ = registerDialog; }

    QLineEdit* EditName;
    QLineEdit* EditPassword;
    QPushButton* LogonBtn;
    QPushButton* CloseBtn;
    QPushButton* RegisterBtn;
    QLineEdit* CBHost;
    TcpClient ClientSocket1;

  private:
    void FormShow() override;
    void ClientSocket1Connect();
    void LogonBtnClick();
    void ClientSocket1Read(std::string_view reply);
    void RegisterBtnClick();
    void CloseBtnClick();
    void FormClose() override;

    ClientState& state_;
    LoggedOnHook loggedOn_;
    TfrmRegister* registerDialog_ = nullptr;
};
