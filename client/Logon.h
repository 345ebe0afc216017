#pragma once

#include "client/FormDialog.h"

#include "platform/TcpClient.h"

class QLineEdit;
class QPushButton;
class QTimer;
class TfrmRegister;
struct ClientState;

// The first thing a user meets: logs on over a connection of its own to the stored server
// address, and ends with OK when the server says the logon succeeded.
class TfrmLogon : public FormDialog {
  public:
    static constexpr int FirstPollMs = 1000;

    TfrmLogon(ClientState& state, QTimer& pollTimer, QWidget* parent = nullptr,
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
    QTimer& pollTimer_;
    TfrmRegister* registerDialog_ = nullptr;
};
