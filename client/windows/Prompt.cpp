/*
 * Builds the reminder window and wires its button, leaving the note and the time blank.
 * TfrmSchedule::CheckReminders writes both through the public MemoPrompt and LabelDateTime before
 * each exec, so one window serves reminder after reminder.
 */
#include "client/windows/Prompt.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/windows/DialogDesign.h"
#include "platform/Handler.h"
#include "platform/Place.h"

TfrmPrompt::TfrmPrompt(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfrmPrompt"));
    setWindowTitle(QStringLiteral("提醒"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    DialogDesign::Prepare(this, 373, 210);

    MemoPrompt = Place(this, new QPlainTextEdit, 8, 8, 345, 129);
    MemoPrompt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Bevel1 = DialogDesign::Separator(this, 8, 144, 343);
    CloseBtn = DialogDesign::Button(this, QStringLiteral("关闭"), 288, 152);
    CloseBtn->resize(60, 23);
    Label1 = DialogDesign::Label(this, QStringLiteral("时间："), 8, 160);
    LabelDateTime = DialogDesign::Label(this, QString(), 64, 160);
    // Starts from the label's own font, so that only the weight changes.
    QFont bold = LabelDateTime->font();
    bold.setBold(true);
    LabelDateTime->setFont(bold);
    DialogDesign::SetTabOrder({MemoPrompt, CloseBtn});
    MemoPrompt->setFocus();

    OnSignal(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

// The close box ends the prompt the same way.
void TfrmPrompt::CloseBtnClick() {
    // Ends the exec that CheckReminders waits in, which then goes on to the next row.
    close();
}
