#pragma once

#include <QDialog>

#include "TcpClient.h"

class QLineEdit;
class QPushButton;
class QTimer;
class TfrmRegister;
struct ClientState;

// The first thing a user meets: logs on over a connection of its own to the stored server
// address, and ends with OK when the server says the logon succeeded.
class TfrmLogon : public QDialog {
  public:
    static constexpr int Cancelled = 255;
    static constexpr int FirstPollMs = 1000;

    TfrmLogon(ClientState& state, QTimer& pollTimer, TfrmRegister& registerDialog,
              QWidget* parent = nullptr, std::uint16_t serverPort = 6666);

    QLineEdit* EditName;
    QLineEdit* EditPassword;
    QPushButton* LogonBtn;
    QPushButton* CloseBtn;
    QPushButton* RegisterBtn;
    QLineEdit* CBHost;
    TcpClient ClientSocket1;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void FormShow();
    void ClientSocket1Connect();
    void LogonBtnClick();
    void ClientSocket1Read(std::string_view reply);
    void RegisterBtnClick();
    void CloseBtnClick();
    void FormClose();

    ClientState& state_;
    QTimer& pollTimer_;
    TfrmRegister& registerDialog_;
};
