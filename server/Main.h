#pragma once

#include <QString>
#include <QWidget>

#include "platform/TrayIcon.h"
#include "server/ServerHost.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

// The server's one window: the grid of online or of all users, adding and deleting users,
// hiding in the notification area, and closing the server.
class TfrmKelvamS : public QWidget {
  public:
    static constexpr int GridRows = 64;  // the header row and 63 users

    TfrmKelvamS(const Clock& clock, const ServerHost::Settings& settings);

    // Opens the listener, loads the user file and writes the header row. False when the
    // listener could not be opened: a server that cannot serve must not pretend to run.
    bool FormCreate();
    // The server key's fingerprint once TLS is offered, empty while the port is plain.
    QString Fingerprint;
    void ShowFingerprint();
    void RefreshGrid();

    ServerHost& Host() { return host_; }
    TrayIcon& Tray() { return tray_; }

    QTableWidget* StringGridOnline;
    QWidget* Panel1;
    QLabel* ImageTaskBar;
    // The server key's fingerprint, for the administrator to read out or copy to the desks.
    QLabel* LabelKey;
    QRadioButton* RBOnline;
    QRadioButton* RBAll;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* BtnClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void RBOnlineClick();
    void RBAllClick();
    void AddBtnClick();
    void DelBtnClick();
    void BtnCloseClick();
    void FormCloseQuery();
    void FormClose();

    ServerHost host_;
    TrayIcon tray_;
};
