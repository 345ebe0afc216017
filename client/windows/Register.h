/*
 * Declares the registration dialog, whose FormShow and FormClose open and close the connection
 * that the OK button sends over.
 */
#pragma once

#include "client/windows/FormDialog.h"

#include "client/session/ServerConnection.h"

// Only pointers to these are held, so naming them is enough; ServerConnection is a member by value
// and needs its full header.
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// Registers a new user, or changes a registration, over a connection of its own.
class TfrmRegister : public FormDialog {
  public:
    explicit TfrmRegister(QWidget* parent = nullptr, std::uint16_t serverPort = 6666);

    QLineEdit* EditName;
    QLineEdit* EditPass1;
    QLineEdit* EditPass2;
    QLineEdit* EditMemo;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QComboBox* EditSex;
    QCheckBox* CBModify;
    QLabel* LabelOldPass;
    QLineEdit* EditOldPass;
    QLineEdit* EditHostIP;
    QFrame* Panel1;
    ServerConnection ClientSocket1;

  private:
    void FormShow() override;
    void OkBtnClick();
    void ClientSocket1Read(std::string_view reply);
    void CBModifyClick();
    void CancelBtnClick();
    void FormClose() override;
};
