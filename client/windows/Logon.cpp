#include "client/windows/Logon.h"

#include <QLineEdit>
#include <QPushButton>
#include "client/windows/DesktopConfig.h"

#include "client/windows/DialogDesign.h"
#include "client/windows/Register.h"
#include "client/windows/ServerTrustNotice.h"
#include "common/MessageText.h"
#include "common/ReplyTexts.h"
#include "common/RequestTexts.h"
#include "platform/EnterKeyRule.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/HostSetting.h"
#include "platform/NoticeBox.h"

TfrmLogon::TfrmLogon(LoggedOnHook loggedOn, QWidget* parent, std::uint16_t serverPort)
    : FormDialog(parent),
      ClientSocket1(serverPort, DesktopConfig::OfThisUser()),
      loggedOn_(std::move(loggedOn)) {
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

    OnSignal(LogonBtn, &QPushButton::clicked, this, [this] { LogonBtnClick(); });
    OnSignal(RegisterBtn, &QPushButton::clicked, this, [this] { RegisterBtnClick(); });
    OnSignal(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    ClientSocket1.OnConnect = [this] { ClientSocket1Connect(); };
    ClientSocket1.OnReply = [this](std::string_view reply) { ClientSocket1Read(reply); };
    AskAboutServerKeys(this, ClientSocket1);
}

void TfrmLogon::FormShow() {
    const std::string stored = HostSetting::ReadHostIP();
    ClientSocket1.SetAddress(stored);
    CBHost->setText(QString::fromStdString(stored));
    // With no stored address nothing is opened, and the host field starts empty.
    if (!stored.empty()) {
        ClientSocket1.Open();
    }
}

// The address is stored as soon as a connection stands, before any logon is tried.
void TfrmLogon::ClientSocket1Connect() {
    host_ = CBHost->text().toStdString();
    localIP_ = ClientSocket1.LocalAddress();
    HostSetting::WriteHostIP(CBHost->text().toStdString());
}

void TfrmLogon::LogonBtnClick() {
    // A password goes to a server in the clear only with a yes for it.
    if (ClientSocket1.IsConnected() && !MaySendPassword(this, ClientSocket1)) {
        return;
    }
    ClientSocket1.Send(
        RequestTexts::LoginRequest(ToGbk(EditName->text()), ToGbk(EditPassword->text())));
}

void TfrmLogon::ClientSocket1Read(std::string_view reply) {
    // Only the start of the reply is compared, so text after the marker does not matter.
    if (reply.starts_with(ReplyTexts::LoggedOn)) {
        // Called before accept(), so the details are handed over by the time the main window's
        // exec() returns and it goes online.
        loggedOn_({host_, localIP_, ToGbk(EditName->text()), ToGbk(EditPassword->text())});
        accept();
        return;
    }
    NoticeBox::Show(this, FromGbk(std::string(reply)));
}

void TfrmLogon::RegisterBtnClick() {
    // Null until SetRegisterDialog is called; a click before that does nothing.
    if (registerDialog_ != nullptr) {
        registerDialog_->exec();
    }
}

void TfrmLogon::CloseBtnClick() {
    // The main window closes itself on a result other than Accepted.
    done(Cancelled);
}

void TfrmLogon::FormClose() {
    ClientSocket1.Close();
}
