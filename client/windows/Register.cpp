#include "client/windows/Register.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "client/windows/DesktopConfig.h"

#include "client/windows/DialogDesign.h"
#include "client/windows/ServerTrustNotice.h"
#include "common/RequestTexts.h"
#include "platform/EnterKeyRule.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/HostSetting.h"
#include "platform/NoticeBox.h"
#include "platform/Place.h"

TfrmRegister::TfrmRegister(QWidget* parent, std::uint16_t serverPort)
    : FormDialog(parent), ClientSocket1(serverPort, DesktopConfig::OfThisUser()) {
    setObjectName(QStringLiteral("TfrmRegister"));
    setWindowTitle(QStringLiteral("注册"));
    DialogDesign::Prepare(this, 402, 182);

    DialogDesign::Label(this, QStringLiteral("姓名"), 16, 10);
    EditName = DialogDesign::Edit(this, 56, 6, 97);
    DialogDesign::Label(this, QStringLiteral("口令"), 16, 37);
    EditPass1 = DialogDesign::Edit(this, 56, 33, 97, true);
    DialogDesign::Label(this, QStringLiteral("口令"), 240, 37);
    EditPass2 = DialogDesign::Edit(this, 280, 33, 97, true);
    DialogDesign::Label(this, QStringLiteral("备注"), 16, 64);
    EditMemo = DialogDesign::Edit(this, 56, 60, 321);
    OkBtn = DialogDesign::Button(this, QStringLiteral("确定"), 128, 131);
    CancelBtn = DialogDesign::Button(this, QStringLiteral("取消"), 224, 131);
    DialogDesign::Label(this, QStringLiteral("性别"), 160, 10);
    EditSex = Place(this, new QComboBox, 192, 7, 41, 20);
    EditSex->setEditable(true);
    EditSex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    EditSex->setCurrentText(QStringLiteral("男"));
    QFont small = EditSex->font();
    small.setPixelSize(12);
    EditSex->setFont(small);
    CBModify = Place(this, new QCheckBox(QStringLiteral("修改")), 16, 93);
    LabelOldPass = DialogDesign::Label(this, QStringLiteral("旧口令"), 72, 95);
    EditOldPass = DialogDesign::Edit(this, 120, 91, 97, true);
    LabelOldPass->hide();
    EditOldPass->hide();
    DialogDesign::Label(this, QStringLiteral("主机"), 232, 96);
    EditHostIP = DialogDesign::Edit(this, 264, 92, 113);
    Panel1 = DialogDesign::Separator(this, 4, 123, 392);
    Panel1->setFocusPolicy(Qt::StrongFocus);

    const QList<QWidget*> tabOrder{EditName, EditPass1, EditPass2,   EditMemo,   OkBtn, CancelBtn,
                                   EditSex,  CBModify,  EditOldPass, EditHostIP, Panel1};
    DialogDesign::SetTabOrder(tabOrder);
    new EnterKeyRule(this, tabOrder);

    OnSignal(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    OnSignal(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    OnSignal(CBModify, &QCheckBox::toggled, this, [this] { CBModifyClick(); });
    ClientSocket1.OnReply = [this](std::string_view reply) { ClientSocket1Read(reply); };
    AskAboutServerKeys(this, ClientSocket1);
}

void TfrmRegister::FormShow() {
    EditHostIP->setText(QString::fromStdString(HostSetting::ReadHostIP()));
    // The address must be in place before Open, which takes none itself.
    ClientSocket1.SetAddress(EditHostIP->text().toStdString());
    ClientSocket1.Open();
}

void TfrmRegister::OkBtnClick() {
    ClientSocket1.Open();
    // Compared exactly as typed, case and spaces included; the request then carries only the first
    // of the two.
    if (EditPass1->text() != EditPass2->text()) {
        NoticeBox::Show(this, QStringLiteral("两次口令必须一致"));
        return;
    }
    RequestTexts::Registration registration;
    registration.Password = ToGbk(EditPass1->text());
    registration.Name = ToGbk(EditName->text());
    registration.Sex = ToGbk(EditSex->currentText());
    registration.Memo = ToGbk(EditMemo->text());
    // With CBModify checked the same four fields go out along with the old password. Unchecked,
    // whatever was typed into the now hidden EditOldPass is left out.
    const MessageText request =
        CBModify->isChecked()
            ? RequestTexts::RegModifyRequest(registration, ToGbk(EditOldPass->text()))
            : RequestTexts::RegisterRequest(registration);
    // A password goes to a server in the clear only with a yes for it.
    if (ClientSocket1.IsConnected() && !MaySendPassword(this, ClientSocket1)) {
        // A no leaves the form open with its fields as they were, so OK can be pressed again.
        return;
    }
    // The dialog stays open after sending; it is the reply, through OnReply, that ends it.
    ClientSocket1.Send(request);
}

// Whatever the server said, the user reads it and the dialog goes.
void TfrmRegister::ClientSocket1Read(std::string_view reply) {
    NoticeBox::Show(this, FromGbk(std::string(reply)));
    // The result is Rejected for a success and a refusal alike, so the caller cannot tell the
    // outcome from it.
    reject();
}

void TfrmRegister::CBModifyClick() {
    // Hiding the field does not clear it: its text is back when the box is checked again.
    LabelOldPass->setVisible(CBModify->isChecked());
    EditOldPass->setVisible(CBModify->isChecked());
}

void TfrmRegister::CancelBtnClick() {
    done(Cancelled);
}

void TfrmRegister::FormClose() {
    ClientSocket1.Close();
}
