/*
 * Collects a recipient and a text; sending is not done here. FormShow refills the names from the
 * shared client state, and the two buttons only end the dialog with different results, leaving the
 * fields filled. An event filter serves the rest: it keeps the buttons in place when the panel is
 * resized, and turns Up and Down in the recipient box into a search through StepToMatch for what
 * was last typed.
 */
#include "client/windows/IMsg.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

#include "client/core/ClientState.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/Place.h"
#include "platform/WindowFont.h"

TfrmIMsg::TfrmIMsg(const ClientState& state, QWidget* parent) : FormDialog(parent), state_(state) {
    setObjectName(QStringLiteral("TfrmIMsg"));
    setWindowTitle(QStringLiteral("消息"));
    setFont(WindowFont());
    resize(393, 132);

    PanelStatus = new QWidget(this);
    PanelStatus->setFixedHeight(24);
    Label2 = Place(PanelStatus, new QLabel(QStringLiteral("收件人")), 8, 4);
    EditReceiptor = Place(PanelStatus, new QComboBox, 56, 0, 145, 22);
    EditReceiptor->setEditable(true);
    // Enter in the box must not add the typed text to the list of names.
    EditReceiptor->setInsertPolicy(QComboBox::NoInsert);
    SendBtn = Place(PanelStatus, new QPushButton(QStringLiteral("发送")), 285, 1, 43, 22);
    SendBtn->setAutoDefault(false);
    CancelBtn = Place(PanelStatus, new QPushButton(QStringLiteral("取消")), 341, 1, 43, 22);
    CancelBtn->setAutoDefault(false);

    MemoMsg = new QPlainTextEdit(this);
    MemoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(19);

    auto* layout = Stack(this);
    layout->addWidget(PanelStatus);
    layout->addWidget(MemoMsg);
    layout->addWidget(StatusBar1);

    OnSignal(SendBtn, &QPushButton::clicked, this, [this] { SendBtnClick(); });
    OnSignal(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    PanelStatus->installEventFilter(this);
    EditReceiptor->installEventFilter(this);
    // textEdited reports the user's edits, not text set by code, so stepping to a name leaves
    // typed_ alone and the next press searches for the same part.
    OnSignal(EditReceiptor->lineEdit(), &QLineEdit::textEdited, this,
             [this] { typed_ = EditReceiptor->lineEdit()->text(); });
}

// The list is refilled from the names of the moment; what the user typed or chose stays.
void TfrmIMsg::FormShow() {
    // Saved first, because clearing an editable combo box empties its text too, and adding names
    // may select one.
    const QString recipient = EditReceiptor->currentText();
    EditReceiptor->clear();
    for (const MessageText& name : state_.UserNames) {
        EditReceiptor->addItem(FromGbk(name));
    }
    EditReceiptor->setCurrentText(recipient);
}

void TfrmIMsg::FormResize() {
    // At a panel width of 393, Send stands at 293 and Cancel at 343.
    SendBtn->move(PanelStatus->width() - 100, SendBtn->y());
    CancelBtn->move(SendBtn->x() + 50, CancelBtn->y());
}

void TfrmIMsg::SendBtnClick() {
    accept();
}

void TfrmIMsg::CancelBtnClick() {
    done(Cancelled);
}

bool TfrmIMsg::StepToMatch(int step) {
    const int count = EditReceiptor->count();
    const int current = EditReceiptor->findText(EditReceiptor->currentText());
    // When the text is no listed name, the search starts just outside the list: of five names,
    // Down begins at -1 and tries 0 first, Up begins at 5 and tries 4 first.
    int at = current >= 0 ? current : (step > 0 ? -1 : count);
    // Goes round the list once at most, ending with the current name itself. An empty list never
    // reaches the division by count.
    for (int tried = 0; tried < count; ++tried) {
        at = (at + step + count) % count;
        if (EditReceiptor->itemText(at).contains(typed_, Qt::CaseInsensitive)) {
            EditReceiptor->setCurrentIndex(at);
            return true;
        }
    }
    return false;
}

// The panel gets its width from the layout only after the dialog's own resize.
bool TfrmIMsg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PanelStatus && event->type() == QEvent::Resize) {
        FormResize();
    }
    if (watched == EditReceiptor && event->type() == QEvent::KeyPress && !typed_.isEmpty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            StepToMatch(key == Qt::Key_Down ? 1 : -1);
            // The key is used up even when no name matches; otherwise the combo box would step to
            // its neighbouring name.
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}
