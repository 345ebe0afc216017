/*
 * Builds the server's window around the ServerHost it owns and turns clicks into calls on that
 * host's user directory. The constructor only lays out and connects the widgets; FormCreate has to
 * follow before the window is shown, since it opens the port, loads the users and offers TLS. The
 * grid is a copy: RefreshGrid redraws it from the directory after a button's change or when the
 * host asks, and deleting reads the name back from its cell. Closing stops the listener, then the
 * users, then removes the tray icon.
 */
#include "server/Main.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "common/RequestTexts.h"
#include "platform/ErrorBox.h"
#include "platform/GbkText.h"
#include "platform/Handler.h"
#include "platform/InputBox.h"
#include "platform/Place.h"
#include "platform/StringGrid.h"
#include "platform/WindowFont.h"

namespace {

// In the order of the header texts and of the fields RefreshGrid writes. Together they take 441 of
// the window's 467 pixels.
constexpr int ColumnWidths[] = {82, 28, 88, 243};
constexpr int RowHeight = 20;

}  // namespace

TfrmKelvamS::TfrmKelvamS(const Clock& clock, const ServerHost::Settings& settings)
    : host_(clock, settings),
      tray_(*this, QStringLiteral("Kelvam 服务器"),
            TrayIcon::Picture(QColor(0x1F, 0x5F, 0xAF), QLatin1Char('S'))) {
    setObjectName(QStringLiteral("TfrmKelvamS"));
    setWindowTitle(QStringLiteral("Kelvam服务器 V0.6"));
    setFont(WindowFont());
    setWindowIcon(TrayIcon::Picture(QColor(0x1F, 0x5F, 0xAF), QLatin1Char('S')));
    move(244, 197);
    resize(467, 219);

    // GridRows counts the header row too, so 64 gives 63 rows for users.
    StringGridOnline = StringGrid(this, GridRows - 1, ColumnWidths, RowHeight);
    StringGridOnline->setObjectName(QStringLiteral("StringGridOnline"));
    StringGridOnline->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGridOnline->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGridOnline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridOnline->setCurrentCell(0, 0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(24);
    ImageTaskBar = Place(Panel1, new QLabel, 3, 4, 15, 15);
    ImageTaskBar->setPixmap(
        TrayIcon::Picture(QColor(0x1F, 0x5F, 0xAF), QLatin1Char('S')).pixmap(15, 15));
    ImageTaskBar->hide();
    RBOnline = Place(Panel1, new QRadioButton(QStringLiteral("在线用户")), 16, 5, 73, 17);
    RBAll = Place(Panel1, new QRadioButton(QStringLiteral("所有用户")), 104, 5, 73, 17);
    AddBtn = Place(Panel1, new QPushButton(QStringLiteral("增加用户")), 240, 2, 67, 22);
    DelBtn = Place(Panel1, new QPushButton(QStringLiteral("删除用户")), 320, 2, 67, 22);
    BtnClose = Place(Panel1, new QPushButton(QStringLiteral("关闭")), 408, 2, 45, 22);
    // Checking a button from code emits no clicked signal, so RBOnlineClick does not run here and
    // the two buttons below are disabled by hand to match it.
    RBOnline->setChecked(true);
    AddBtn->setEnabled(false);
    DelBtn->setEnabled(false);

    // The panel first, the grid after it; inside the panel the designed order.
    setTabOrder(DelBtn, RBOnline);
    // Each call puts its second widget right behind its first, so the chain holds only when the
    // calls run in this order.
    setTabOrder(RBOnline, RBAll);
    setTabOrder(RBAll, BtnClose);
    setTabOrder(BtnClose, AddBtn);
    setTabOrder(AddBtn, StringGridOnline);

    LabelKey = new QLabel(this);
    LabelKey->setObjectName(QStringLiteral("LabelKey"));
    LabelKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelKey->setContentsMargins(4, 2, 4, 2);
    // A hidden label takes no room in the layout, so without a fingerprint the window keeps its
    // designed height.
    LabelKey->hide();

    auto* layout = Stack(this);
    layout->addWidget(StringGridOnline);
    layout->addWidget(Panel1);
    layout->addWidget(LabelKey);

    OnSignal(RBOnline, &QRadioButton::clicked, this, [this] { RBOnlineClick(); });
    OnSignal(RBAll, &QRadioButton::clicked, this, [this] { RBAllClick(); });
    OnSignal(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    OnSignal(DelBtn, &QPushButton::clicked, this, [this] { DelBtnClick(); });
    OnSignal(BtnClose, &QPushButton::clicked, this, [this] { BtnCloseClick(); });
    // Capturing this is sound because host_ is a member: it is destroyed before QWidget's
    // destructor deletes the grid that the callback draws in.
    host_.SetRefreshGrid([this] { RefreshGrid(); });
}

bool TfrmKelvamS::FormCreate() {
    // The port comes first: when it cannot be had, neither the user file nor the server key is
    // touched.
    if (!ErrorBox::Guard([&] { host_.OpenListener(); })) {
        return false;
    }
    // A user file that fails to load leaves the header row empty, as a sign.
    if (ErrorBox::Guard([&] { host_.LoadUsers(); })) {
        SetHeaderTexts(StringGridOnline, {QStringLiteral("姓名"), QStringLiteral("性别"),
                                          QStringLiteral("IP"), QStringLiteral("备注")});
    }
    // A failure here does not stop the start: Fingerprint stays empty, ShowFingerprint returns at
    // once and the server runs on without TLS.
    ErrorBox::Guard([&] { Fingerprint = host_.OfferTls(); });
    ShowFingerprint();
    return true;
}

// In two lines of 16 pairs each, in a fixed-width font, so that it is read out pair by pair.
void TfrmKelvamS::ShowFingerprint() {
    if (Fingerprint.isEmpty()) {
        return;
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(11);
    LabelKey->setFont(fixed);
    // 32 pairs with a separator between them are 95 characters, so half is 95 / 2 + 1 = 48. The
    // first line takes 47 characters (16 pairs, 15 separators), and the second starts at index 48,
    // which drops the separator at index 47.
    const qsizetype half = Fingerprint.size() / 2 + 1;
    LabelKey->setText(QStringLiteral("服务器密钥指纹 (SHA-256):\n") + Fingerprint.left(half - 1) +
                      QLatin1Char('\n') + Fingerprint.mid(half));
    LabelKey->show();
    // Below the designed window, which keeps its grid and panel as they were.
    resize(width(), height() + LabelKey->sizeHint().height());
}

void TfrmKelvamS::RefreshGrid() {
    // Deletes the cells but keeps the header texts and the row count, so rows beyond the new list
    // stay blank.
    StringGridOnline->clearContents();
    const UserDirectory& directory = host_.Directory();
    // Borrowed pointers: the directory owns the users, and nothing in this method changes it while
    // they are in use.
    std::vector<const TUser*> shown;
    if (RBOnline->isChecked()) {
        shown.assign(directory.OnlineList().begin(), directory.OnlineList().end());
    } else {
        for (const auto& user : directory.UserList()) {
            shown.push_back(user.get());
        }
    }
    // Users beyond the grid's rows are left out: of 80 users the first 63 appear, and of 5 users
    // all do.
    const int rows = std::min(static_cast<int>(shown.size()), StringGridOnline->rowCount());
    for (int row = 0; row < rows; ++row) {
        const TUser& user = *shown[static_cast<std::size_t>(row)];
        int column = 0;
        for (const MessageText* field : {&user.Name, &user.Sex, &user.IP, &user.Memo}) {
            auto* cell = new QTableWidgetItem(FromGbk(*field));
            // The bytes themselves too: a name need not be valid GBK to be deleted.
            cell->setData(Qt::UserRole,
                          QByteArray(field->data(), static_cast<qsizetype>(field->size())));
            StringGridOnline->setItem(row, column++, cell);
        }
    }
}

void TfrmKelvamS::RBOnlineClick() {
    RefreshGrid();
    // Adding and deleting belong to the list of all users; RBAllClick enables both buttons again.
    DelBtn->setEnabled(false);
    AddBtn->setEnabled(false);
}

void TfrmKelvamS::RBAllClick() {
    RefreshGrid();
    DelBtn->setEnabled(true);
    AddBtn->setEnabled(true);
}

void TfrmKelvamS::AddBtnClick() {
    RequestTexts::Registration registration;  // empty password, sex, memo and address
    registration.Name = ToGbk(InputBox(this, QStringLiteral("增加用户"),
                                       QStringLiteral("请输入用户名："), QString(), 255));
    host_.Directory().RegisterUser(RequestTexts::RegistrationRecord(registration));
    RefreshGrid();
}

void TfrmKelvamS::DelBtnClick() {
    // Only the current row counts, even when several rows are selected. A blank row has no item,
    // and the name is then empty.
    const QTableWidgetItem* cell = StringGridOnline->item(StringGridOnline->currentRow(), 0);
    const QByteArray name = cell != nullptr ? cell->data(Qt::UserRole).toByteArray() : QByteArray();
    host_.Directory().DeleteUser(
        std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
    RefreshGrid();
}

void TfrmKelvamS::BtnCloseClick() {
    close();
}

void TfrmKelvamS::FormCloseQuery() {
    // The listener goes first, so that no client's request can change a user after CloseUsers has
    // written the file and removed the journal.
    host_.CloseListener();
    host_.CloseUsers();
}

void TfrmKelvamS::FormClose() {
    tray_.DeleteTrayIcon();
}

void TfrmKelvamS::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    event->accept();
    FormClose();
}

void TfrmKelvamS::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event also comes when the window is restored or maximized, hence the second test.
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        tray_.SysCommand();
    }
}
