/*
 * Logs the user on over a connection opened when the dialog is shown. The connect handler puts the
 * server's and this machine's addresses into the shared state, the button sends name and password,
 * and the reply decides: success keeps the name, starts the poll timer and accepts, while any
 * other reply is shown and the dialog stays open. The main window goes online from that shared
 * state only after acceptance.
 */
#include "Logon.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ClientState.h"
#include "DialogDesign.h"
#include "EnterKeyRule.h"
#include "ErrorBox.h"
#include "GbkText.h"
#include "HostSetting.h"
#include "MessageText.h"
#include "NoticeBox.h"
#include "Register.h"
#include "ReplyTexts.h"

TfrmLogon::TfrmLogon(ClientState& state, QTimer& pollTimer, TfrmRegister& registerDialog,
                     QWidget* parent, std::uint16_t serverPort)
    : FormDialog(parent),
      ClientSocket1(serverPort, this),
      state_(state),
      pollTimer_(pollTimer),
      registerDialog_(registerDialog) {
    setObjectName(QStringLiteral("TfrmLogon"));
    setWindowTitle(QStringLiteral("登录"));
    DialogDesign::Prepare(this, 350, 154);

    DialogDesign::Label(this, QStringLiteral("姓名"), 16, 17);
    EditName = DialogDesign::Edit(this, 56, 13, 97);
    DialogDesign::Label(this, QStringLiteral("口令"), 168, 17);
    EditPassword = DialogDesign::Edit(this, 208, 13, 97, true);
    LogonBtn = DialogDesign::Button(this, QStringLiteral("登录"), 80, 91);
    CloseBtn = DialogDesign::Button(this, QStringLiteral("退出"), 224, 91);
    RegisterBtn = DialogDesign::Button(this, QStringLiteral("注册"), 152, 91);
    DialogDesign::Separator(this, 4, 45, 313);
    DialogDesign::Label(this, QStringLiteral("主机"), 16, 57);
    CBHost = DialogDesign::Edit(this, 56, 53, 249);

    const QList<QWidget*> tabOrder{EditName, EditPassword, LogonBtn, CloseBtn, RegisterBtn, CBHost};
    DialogDesign::SetTabOrder(tabOrder);
    new EnterKeyRule(this, tabOrder);

    connect(LogonBtn, &QPushButton::clicked, this, [this] { LogonBtnClick(); });
    connect(RegisterBtn, &QPushButton::clicked, this, [this] { RegisterBtnClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    ClientSocket1.OnConnect = [this] { ErrorBox::Guard([&] { ClientSocket1Connect(); }); };
    ClientSocket1.OnRead = [this](std::string_view reply) { ClientSocket1Read(reply); };
}

void TfrmLogon::FormShow() {
    const std::string stored = HostSetting::ReadHostIP();
    ClientSocket1.SetAddress(stored);
    CBHost->setText(QString::fromStdString(stored));
    // Without a stored address no connection is tried here and the host field stays blank.
    if (!stored.empty()) {
        ClientSocket1.Open();
    }
}

// The address is stored as soon as a connection stands, before any logon is tried.
void TfrmLogon::ClientSocket1Connect() {
    state_.ServerHost = CBHost->text().toStdString();
    // This machine's end of the connection; the main window later reaches its own hub at this
    // address.
    state_.LocalIP = ClientSocket1.LocalAddress();
    HostSetting::WriteHostIP(CBHost->text().toStdString());
}

void TfrmLogon::LogonBtnClick() {
    ClientSocket1.SendText("Login:" + ToGbk(EditName->text()) + FieldSep +
                           ToGbk(EditPassword->text()));
}

void TfrmLogon::ClientSocket1Read(std::string_view reply) {
    if (reply.starts_with(ReplyTexts::LoggedOn)) {
        // Kept as GBK bytes, since the main window compares it with the names in its online list
        // in that form.
        state_.MyName = ToGbk(EditName->text());
        // Only the first tick uses this interval; the main window's tick handler then sets the
        // regular period.
        pollTimer_.start(FirstPollMs);
        accept();
        return;
    }
    NoticeBox::Show(this, FromGbk(std::string(reply)));
}

void TfrmLogon::RegisterBtnClick() {
    registerDialog_.exec();
}

void TfrmLogon::CloseBtnClick() {
    // The main window closes itself on any result but acceptance.
    done(Cancelled);
}

void TfrmLogon::FormClose() {
    // The connection serves the logon only; the main window opens another for presence.
    ClientSocket1.Close();
}
