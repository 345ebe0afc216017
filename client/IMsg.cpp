/*
 * Builds the dialog in which a message is written and its recipient picked or typed; it sends
 * nothing itself. Showing it refills the recipient list from the shared client state, and its two
 * buttons only end it with a result. The main window runs it modally and reads the fields after an
 * accepted result.
 */
#include "IMsg.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "ClientState.h"
#include "GbkText.h"
#include "Place.h"
#include "WindowFont.h"

TfrmIMsg::TfrmIMsg(const ClientState& state, QWidget* parent) : FormDialog(parent), state_(state) {
    setObjectName(QStringLiteral("TfrmIMsg"));
    setWindowTitle(QStringLiteral("消息"));
    setFont(WindowFont());
    resize(393, 132);

    PanelStatus = new QWidget(this);
    PanelStatus->setFixedHeight(24);
    Label2 = new QLabel(QStringLiteral("收件人"), PanelStatus);
    Label2->move(8, 4);
    EditReceiptor = new QComboBox(PanelStatus);
    EditReceiptor->setEditable(true);
    // Enter on a typed name must not add it to the list, which holds only the names from the
    // shared state.
    EditReceiptor->setInsertPolicy(QComboBox::NoInsert);
    EditReceiptor->setGeometry(56, 0, 145, 22);
    SendBtn = new QPushButton(QStringLiteral("发送"), PanelStatus);
    SendBtn->setGeometry(285, 1, 43, 22);
    // Dialog buttons are auto-default unless told otherwise, so Enter in the recipient field could
    // press one.
    SendBtn->setAutoDefault(false);
    CancelBtn = new QPushButton(QStringLiteral("取消"), PanelStatus);
    CancelBtn->setGeometry(341, 1, 43, 22);
    CancelBtn->setAutoDefault(false);

    MemoMsg = new QPlainTextEdit(this);
    MemoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);

    auto* layout = Stack(this);
    layout->addWidget(PanelStatus);
    layout->addWidget(MemoMsg);
    layout->addWidget(StatusBar1);

    connect(SendBtn, &QPushButton::clicked, this, [this] { SendBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    PanelStatus->installEventFilter(this);
}

// The list is refilled from the names of the moment; what the user typed or chose stays.
void TfrmIMsg::FormShow() {
    // Saved first: clear() empties the edit field too, and the first item added to an empty box
    // becomes current.
    const QString recipient = EditReceiptor->currentText();
    EditReceiptor->clear();
    for (const MessageText& name : state_.UserNames) {
        EditReceiptor->addItem(FromGbk(name));
    }
    EditReceiptor->setCurrentText(recipient);
}

void TfrmIMsg::FormResize() {
    // In a panel 393 wide, SendBtn lands at 293 and CancelBtn, placed from it, at 343, ending 7
    // short of the edge.
    SendBtn->move(PanelStatus->width() - 100, SendBtn->y());
    CancelBtn->move(SendBtn->x() + 50, CancelBtn->y());
}

void TfrmIMsg::SendBtnClick() {
    accept();
}

void TfrmIMsg::CancelBtnClick() {
    done(Cancelled);
}

// The panel gets its width from the layout only after the dialog's own resize.
bool TfrmIMsg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PanelStatus && event->type() == QEvent::Resize) {
        FormResize();
    }
    return FormDialog::eventFilter(watched, event);
}
