/*
 * Runs the account-set tool window: the user chooses a software family, server, user name and
 * password, logs in, and then moves account sets between the current list and the hidden list.
 * Login() validates the fields, opens ADOConn and picks the family's table names. It then checks
 * those tables, creates the backup table if missing, saves the settings and calls
 * EnterConnectedState(), which locks the login fields and fills both grids. The speed buttons and
 * double-clicks reconnect if needed, move one row or all rows through catalogue::moveAccountSets,
 * and reload both grids. Field values are cached into FUserName, FServer, FDbPassword and
 * FSoftIndex when the focus leaves a field, which ActiveControlChanged() detects from the
 * application's focus signal. Login() saves these cached values.
 */
#include "LoginServer.h"

#include "Application.h"
#include "ByteLimit.h"
#include "CatalogueMove.h"
#include "ChangePassword.h"
#include "ConnectionString.h"
#include "Diagnostics.h"
#include "DialogKeys.h"
#include "GbkText.h"
#include "Glyphs.h"
#include "Label.h"
#include "New_grid.h"
#include "SuperMsg.h"
#include "WindowPlacement.h"
#include "t_comm.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QValidator>

#include <array>
#include <optional>

namespace {

// Background of the login edit that holds the focus.
const QColor clAqua(0, 255, 255);

// Both the main Return key and the keypad Enter count.
bool IsEnter(const QKeyEvent* Key) {
    return Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
}

// 16 x 16 pictures of the speed buttons: one or two arrows, down to the hidden list or up to the current one.
QIcon ArrowPicture(bool Down, int Count) {
    // With one arrow, its top is 4 and it spans 4 to 11. With two, the tops are 1.5 and 8.5, so
    // together they span 1.5 to 15.5. Down arrows have their point at Top + 7, up arrows at Top.
    auto Arrows = [Down, Count](const QColor& Colour) {
        return glyphs::drawn(16, [&](QPainter& P) {
            P.setPen(Qt::NoPen);
            P.setBrush(Colour);
            for (int i = 0; i < Count; ++i) {
                const qreal Top = (Count == 1 ? 4.0 : 1.5) + i * 7.0;
                QPolygonF Arrow =
                    Down ? QPolygonF({QPointF(2, Top), QPointF(14, Top), QPointF(8, Top + 7)})
                         : QPolygonF({QPointF(2, Top + 7), QPointF(14, Top + 7), QPointF(8, Top)});
                P.drawPolygon(Arrow);
            }
        });
    };
    QIcon Icon;
    // Downward arrows are blue and upward ones green. Both share a grey image for the disabled
    // state.
    Icon.addPixmap(Arrows(Down ? QColor(0, 0, 160) : QColor(0, 128, 0)), QIcon::Normal);
    Icon.addPixmap(Arrows(QColor(160, 160, 160)), QIcon::Disabled);
    return Icon;
}

// 32 x 32 picture of a database server.
QPixmap ServerPicture() {
    return glyphs::drawn(32, [](QPainter& P) {
        P.setPen(QPen(QColor(0, 64, 128), 1.2));
        // The bottom drum is drawn first (tops 20, 12.5, then 5), so each upper drum's body covers
        // the top of the drum below it.
        for (int i = 2; i >= 0; --i) {
            const qreal Top = 5 + i * 7.5;
            QPainterPath Drum;
            // The rectangle and the bottom ellipse form one outline, stroked once; the lighter top
            // ellipse is painted over it.
            Drum.addRect(QRectF(5, Top + 3, 22, 7.5));
            Drum.addEllipse(QRectF(5, Top + 7.5, 22, 6));
            P.setBrush(QColor(90, 160, 220));
            P.drawPath(Drum.simplified());
            P.setBrush(QColor(170, 210, 245));
            P.drawEllipse(QRectF(5, Top, 22, 6));
        }
    });
}

QLabel* MakeLabel(const QString& Name, const QString& Text, QWidget* Parent, int Left, int Top,
                  bool Bold = false) {
    auto* Label = new platform::Label(Text, Parent);
    Label->setObjectName(Name);
    if (Bold) {
        QFont Font = Label->font();
        Font.setBold(true);
        Label->setFont(Font);
    }
    // Sized after the font is set, so a bold label gets the width of its bold text; only the
    // top-left corner is given.
    Label->adjustSize();
    Label->move(Left, Top);
    return Label;
}

QLineEdit* MakeEdit(const QString& Name, QWidget* Parent, int Left, int Top, int Width) {
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(Name);
    Edit->setGeometry(Left, Top, Width, 21);
    return Edit;
}

// Three columns (number, name, database) with titles in row 0. The grid starts with 10 rows and
// stays disabled until SetConnectedControls().
TSupGrids* MakeAccountGrid(const QString& Name, QWidget* Parent, std::array<int, 3> Widths) {
    auto* Grid = new TSupGrids(Parent);
    Grid->setObjectName(Name);
    Grid->setColCount(3);
    Grid->setRowCount(10);
    Grid->setDefaultRowHeight(17);
    Grid->setOptions(StringAlignGrid::goFixedVertLine | StringAlignGrid::goFixedHorzLine |
                     StringAlignGrid::goVertLine | StringAlignGrid::goHorzLine |
                     StringAlignGrid::goColSizing | StringAlignGrid::goRowSelect);
    for (int i = 0; i < 3; ++i)
        Grid->setColWidth(i, Widths[static_cast<std::size_t>(i)]);
    Grid->setCell(0, 0, QStringLiteral("编号"));
    Grid->setCell(1, 0, QStringLiteral("帐套名称"));
    Grid->setCell(2, 0, QStringLiteral("数据库名称"));
    Grid->setRowAlignment(0, Qt::AlignHCenter);
    Grid->setCellAlignment(1, 0, Qt::AlignHCenter);
    Grid->setCellAlignment(2, 0, Qt::AlignHCenter);
    Grid->setEnabled(false);
    return Grid;
}

QToolButton* MakeSpeedButton(const QString& Name, const QString& Hint, const QIcon& Picture, QWidget* Parent,
                             int Left, int Top) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(Name);
    Button->setAutoRaise(true);
    // With no focus policy, clicking a speed button leaves the focus where it was, so no field
    // counts as left.
    Button->setFocusPolicy(Qt::NoFocus);
    Button->setToolTip(Hint);
    Button->setIcon(Picture);
    Button->setIconSize(QSize(16, 16));
    Button->setGeometry(Left, Top, 30, 30);
    Button->setEnabled(false);
    return Button;
}

} // namespace

TLoginServerFm::TLoginServerFm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("LoginServerFm"));
    setWindowTitle(QStringLiteral("帐套工具"));
    platform::useToolFont(this);
    // Kept so that the destructor can disconnect it. Every focus change in the application comes
    // here, and ActiveControlChanged() picks out those of this window.
    FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        platform::guarded([&] { ActiveControlChanged(Now); });
    });

    auto* Client = new QWidget(this);
    // The client keeps 558 x 342, and the fixed-size constraint below sizes the window around it
    // and the menu bar.
    Client->setFixedSize(558, 342);
    setCentralWidget(Client);

    Bevel1 = new QFrame(Client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 207, 340);

    CreateLeftColumn(Client);
    CreateRightColumn(Client);
    CreateMenu();

    // The order of the input fields is ComboBox1, Edit2, UserName_Edit, Edit1; the buttons and the
    // lists come between the first and the others.
    setTabOrder(ComboBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, SupGrids1);
    setTabOrder(SupGrids1, SupGrids2);
    setTabOrder(SupGrids2, Edit2);
    setTabOrder(Edit2, UserName_Edit);
    setTabOrder(UserName_Edit, Edit1);

    // Esc presses the exit button, the window's cancel button, unless a control takes it.
    platform::useDialogKeys(this, BitBtn2);

    // The window takes its size hint and cannot be resized. adjustSize() runs before centring, so
    // the centring uses the final size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    platform::centreOnScreen(this);
}

// The focus moves while the children are destroyed; this window no longer follows it by then.
TLoginServerFm::~TLoginServerFm() {
    disconnect(FFocusWatch);
}

void TLoginServerFm::CreateLeftColumn(QWidget* Client) {
    Image1 = new QLabel(Client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(17, 23, 32, 32);
    Image1->setPixmap(ServerPicture());

    Label4 = MakeLabel(QStringLiteral("Label4"), QStringLiteral("软件名称："), Client, 83, 19, true);

    // Index -1 leaves no family chosen until FormShow() restores one or the user picks one. Each
    // change shows the matching page of Notebook1.
    ComboBox1 = new QComboBox(Client);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Orvane系列"), QStringLiteral("Pellix系列")});
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setGeometry(59, 33, 127, 20);
    ComboBox1->installEventFilter(this);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });

    Label5 = MakeLabel(QStringLiteral("Label5"), QStringLiteral("【注】"), Client, 15, 73, true);
    Label6 = MakeLabel(QStringLiteral("Label6"), QStringLiteral("本设置将对下列软件有效"), Client, 55, 73);

    // Page 0 is empty, and pages 1 and 2 list the products of the two families. The page is
    // therefore always the combo index plus 1, so no choice (-1) shows the empty page.
    Notebook1 = new QStackedWidget(Client);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(38, 94, 153, 73);
    Notebook1->addWidget(new QWidget(Notebook1));
    const std::array<QString, 6> ProductLines = {
        QStringLiteral("Orvane财务软件"),   QStringLiteral("Orvane进销存管理"),
        QStringLiteral("Orvane工资管理"),   QStringLiteral("Pellix财务软件"),
        QStringLiteral("Pellix供应链管理"), QStringLiteral("Pellix人力资源管理"),
    };
    std::array<QLabel**, 6> Labels = {&Label7, &Label8, &Label9, &Label10, &Label11, &Label12};
    for (int Family = 0; Family < 2; ++Family) {
        auto* Page = new QWidget(Notebook1);
        for (int Line = 0; Line < 3; ++Line) {
            const auto i = static_cast<std::size_t>(Family * 3 + Line);
            *Labels[i] =
                MakeLabel(QStringLiteral("Label%1").arg(7 + i), ProductLines[i], Page, 8, 5 + Line * 20);
        }
        Notebook1->addWidget(Page);
    }
    Notebook1->setCurrentIndex(0);

    Label3 = MakeLabel(QStringLiteral("Label3"), QStringLiteral("以下是设置数据库的用户名和密码"), Client, 11,
                       181);
    Label13 = MakeLabel(QStringLiteral("Label13"), QStringLiteral("数据库"), Client, 13, 208);
    Label14 = MakeLabel(QStringLiteral("Label14"), QStringLiteral("服务器名"), Client, 7, 224);
    Edit2 = MakeEdit(QStringLiteral("Edit2"), Client, 59, 210, 127);
    Label1 = MakeLabel(QStringLiteral("Label1"), QStringLiteral("用户名"), Client, 13, 246);
    UserName_Edit = MakeEdit(QStringLiteral("UserName_Edit"), Client, 59, 241, 127);
    Label2 = MakeLabel(QStringLiteral("Label2"), QStringLiteral("密码"), Client, 20, 275);
    Edit1 = MakeEdit(QStringLiteral("Edit1"), Client, 59, 272, 127);
    Edit1->setMaxLength(10);
    Edit1->setValidator(new ByteLimit(10, Edit1));
    glyphs::useStarEcho(Edit1);
    // Their key presses go through eventFilter() for the Enter handling.
    for (QLineEdit* Edit : {Edit2, UserName_Edit, Edit1})
        Edit->installEventFilter(this);

    BitBtn1 = glyphs::button(Client, QStringLiteral("BitBtn1"), glyphs::checkMark(), QStringLiteral("登录"),
                             {53, 305, 61, 25});
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    BitBtn2 = glyphs::button(Client, QStringLiteral("BitBtn2"), glyphs::cancel(), QStringLiteral("退出"),
                             {124, 305, 61, 25});
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TLoginServerFm::CreateRightColumn(QWidget* Client) {
    Panel2 = new QFrame(Client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setLineWidth(1);
    Panel2->setGeometry(210, 0, 345, 340);
    auto* Column = new QVBoxLayout(Panel2);
    Column->setContentsMargins(4, 4, 4, 4); // the panel's border width
    Column->setSpacing(0);

    GroupBox2 = new QGroupBox(QStringLiteral("当前帐套"), Panel2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFixedHeight(144);
    SupGrids1 = MakeAccountGrid(QStringLiteral("SupGrids1"), GroupBox2, {30, 129, 146});
    // A double-click in the current list hides the selected row, as the first speed button does.
    connect(SupGrids1, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton1Click(); });

    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel3->setLineWidth(1);
    // The buttons are placed inside Panel3's frame, offset by its width.
    const int Edge = Panel3->frameWidth();
    SpeedButton1 = MakeSpeedButton(QStringLiteral("SpeedButton1"), QStringLiteral("隐藏"),
                                   ArrowPicture(true, 1), Panel3, Edge + 61, Edge + 2);
    SpeedButton2 = MakeSpeedButton(QStringLiteral("SpeedButton2"), QStringLiteral("恢复"),
                                   ArrowPicture(false, 1), Panel3, Edge + 111, Edge + 2);
    SpeedButton3 = MakeSpeedButton(QStringLiteral("SpeedButton3"), QStringLiteral("隐藏全部"),
                                   ArrowPicture(true, 2), Panel3, Edge + 187, Edge + 2);
    SpeedButton4 = MakeSpeedButton(QStringLiteral("SpeedButton4"), QStringLiteral("恢复全部"),
                                   ArrowPicture(false, 2), Panel3, Edge + 236, Edge + 2);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    GroupBox1 = new QGroupBox(QStringLiteral("隐藏帐套"), Panel2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(148);
    SupGrids2 = MakeAccountGrid(QStringLiteral("SupGrids2"), GroupBox1, {30, 131, 146});
    // A double-click in the hidden list restores the selected row.
    connect(SupGrids2, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton2Click(); });

    for (auto [Box, Grid] : {std::pair{GroupBox2, SupGrids1}, std::pair{GroupBox1, SupGrids2}}) {
        auto* Fill = new QVBoxLayout(Box);
        Fill->setContentsMargins(0, 0, 0, 0);
        Fill->addWidget(Grid);
    }
    Column->addWidget(GroupBox2);
    // Panel3 stretches to whatever height the two fixed-height boxes (144 and 148) leave in the
    // column.
    Column->addWidget(Panel3, 1);
    Column->addWidget(GroupBox1);
}

void TLoginServerFm::CreateMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addMenu(QStringLiteral("系统"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("设置本软件密码"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(QStringLiteral("退出"));
    N3->setObjectName(QStringLiteral("N3"));
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    // The Exit menu item takes the same path as the Exit button: close().
    connect(N3, &QAction::triggered, this, [this] { BitBtn2Click(); });
}

void TLoginServerFm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only shows that the program asks for run FormShow(), not those the window system sends, such
    // as a restore from minimised. A second show() after a hide would run it again.
    if (!event->spontaneous())
        FormShow();
}

void TLoginServerFm::FormShow() {
    // An unreadable file ends the restoring at that step; the window opens all the same.
    platform::guarded([this] {
        QString Password;
        ReadPassword(QStringLiteral("sa"), Password);
        FDbPassword = Password;
        Edit1->setText(FDbPassword);

        QString UserName, Server;
        std::int32_t SoftIndex = -1;
        LoadServerSettings(UserName, Server, SoftIndex);
        FUserName = UserName;
        FServer = Server;
        FSoftIndex = SoftIndex;
        UserName_Edit->setText(FUserName);
        Edit2->setText(FServer);

        // Keeps the stored index within -1 to count - 1. With the two families, a stored 5 becomes
        // -1, meaning no family.
        if (FSoftIndex < -1 || FSoftIndex > ComboBox1->count() - 1)
            FSoftIndex = -1;
        // With no family, the note above the product list is hidden, and nothing here shows it
        // again.
        if (FSoftIndex == -1) {
            Label5->hide();
            Label6->hide();
        }
        // Setting the index fires currentIndexChanged and so ComboBox1Change(). The next line also
        // sets the page directly, which covers an index that did not change and so fired nothing.
        ComboBox1->setCurrentIndex(FSoftIndex);
        Notebook1->setCurrentIndex(FSoftIndex + 1);
        // This focus change reaches ActiveControlChanged() and makes ComboBox1 the control whose
        // leaving is tracked.
        ComboBox1->setFocus();
    });
}

void TLoginServerFm::ComboBox1Change() {
    Notebook1->setCurrentIndex(ComboBox1->currentIndex() + 1);
}

void TLoginServerFm::ComboBox1Exit() {
    // The combo's index counts only once the combo loses the focus. Login() saves this cached
    // value, not the combo's current one.
    FSoftIndex = ComboBox1->currentIndex();
}

bool TLoginServerFm::ComboBox1KeyDown(QKeyEvent* Key) {
    if (!IsEnter(Key))
        return false;
    // Enter in the combo jumps to the server field, skipping the buttons and lists that follow it
    // in the tab order.
    Edit2->setFocus(Qt::TabFocusReason);
    return true;
}

void TLoginServerFm::UserName_EditEnter(QLineEdit* Sender) {
    // Shared by all three edits: the edit given turns aqua while it has the focus.
    QPalette Colours = Sender->palette();
    Colours.setColor(QPalette::Base, clAqua);
    Sender->setPalette(Colours);
}

void TLoginServerFm::UserName_EditExit() {
    // A default QPalette drops the aqua background, and the text is then cached for saving.
    UserName_Edit->setPalette(QPalette());
    FUserName = UserName_Edit->text();
}

void TLoginServerFm::Edit2Exit() {
    Edit2->setPalette(QPalette());
    FServer = Edit2->text();
}

void TLoginServerFm::Edit1Exit() {
    Edit1->setPalette(QPalette());
    FDbPassword = Edit1->text();
}

bool TLoginServerFm::UserName_EditKeyDown(QKeyEvent* Key) {
    if (!IsEnter(Key))
        return false;
    // In the server and user-name fields, Enter moves to the next control in the tab order.
    focusNextChild();
    return true;
}

bool TLoginServerFm::Edit1KeyDown(QKeyEvent* Key) {
    if (!IsEnter(Key))
        return false;
    // Enter in the password field logs in directly.
    BitBtn1Click();
    return true;
}

void TLoginServerFm::BitBtn1Click() {
    platform::guarded([this] { Login(); });
}

void TLoginServerFm::BitBtn2Click() {
    close();
}

void TLoginServerFm::N2Click() {
    platform::guarded([] { ShowPasswordDialog(); });
}

void TLoginServerFm::SpeedButton1Click() {
    // Code 'D' moves from the current list to the hidden one and 'T' moves back. The grid given is
    // the one whose row moves.
    platform::guarded([this] { MoveCurrentRow(SupGrids1, u'D'); });
}

void TLoginServerFm::SpeedButton2Click() {
    platform::guarded([this] { MoveCurrentRow(SupGrids2, u'T'); });
}

void TLoginServerFm::SpeedButton3Click() {
    platform::guarded([this] { MoveAllRows(SupGrids1, u'D'); });
}

void TLoginServerFm::SpeedButton4Click() {
    platform::guarded([this] { MoveAllRows(SupGrids2, u'T'); });
}

void TLoginServerFm::SetConnectedControls() {
    // After a login, the family and login fields are locked, and nothing here unlocks them. The
    // lists and speed buttons open up, and the Exit button is left as it was.
    ComboBox1->setEnabled(false);
    SupGrids1->setEnabled(true);
    SupGrids2->setEnabled(true);
    SpeedButton1->setEnabled(true);
    SpeedButton2->setEnabled(true);
    SpeedButton3->setEnabled(true);
    SpeedButton4->setEnabled(true);
    UserName_Edit->setEnabled(false);
    Edit1->setEnabled(false);
    Edit2->setEnabled(false);
    BitBtn1->setEnabled(false);
}

void TLoginServerFm::ShowError(const QString& Text) {
    QString Result;
    ShowSuperMsg(QStringLiteral("错误"), Text, QStringLiteral("myok"), QString(), QStringLiteral("stop"),
                 Result);
}

void TLoginServerFm::Login() {
    // Checked in this order, each failure leaving the focus on the field to fix: family, server,
    // user name. The password may be empty.
    if (ComboBox1->currentIndex() < 0) {
        ShowError(QStringLiteral("请先选择软件名称！"));
        ComboBox1->setFocus();
        return;
    }
    if (platform::oledb::trimmed(Edit2->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入数据库服务器名！"));
        Edit2->setFocus();
        return;
    }
    if (platform::oledb::trimmed(UserName_Edit->text()).isEmpty()) {
        ShowError(QStringLiteral("请先输入用户名！"));
        UserName_Edit->setFocus();
        return;
    }
    try {
        platform::setHourglassCursor();
        // The edits as typed: the trimming above only decides whether a field counts as empty.
        ADOConn.setConnectionString(
            platform::oledb::loginConnectionString(Edit1->text(), UserName_Edit->text(), Edit2->text()));
        ADOConn.open();
        platform::logConnected(ADOConn);
        SelectFamilyTables(ComboBox1->currentIndex());
        // CheckTables() gives -2 when the main table is missing, -1 when only the backup table is
        // missing, and 1 when both exist.
        const std::int32_t Tables = CheckTables(FMainTable, FBackupTable);
        if (Tables == -2) {
            const QString Text = QStringLiteral("软件名称设置不正确！");
            platform::logFailure(Text, QStringLiteral("master has no table %1").arg(FMainTable), ADOConn);
            ShowError(Text);
            // The connection is closed so that the next login opens it again with the family then
            // chosen.
            ADOConn.close();
            platform::setDefaultCursor();
            ComboBox1->setFocus();
            return;
        }
        if (Tables == -1)
            CreateBackupTable(FBackupTable);
        platform::setDefaultCursor();
        // The cached fields, not the edits: what the user last left each field with.
        SaveServerSettings(FUserName, FServer, FSoftIndex);
        WritePassword(QStringLiteral("sa"), FDbPassword);
        // EnterConnectedState() catches its own errors, so a failure in the lists does not reach
        // the message below.
        EnterConnectedState();
    } catch (...) {
        // Any failure from opening, checking, creating the table or saving the settings lands
        // here, and the window stays open for another try.
        platform::setDefaultCursor();
        const QString Text = QStringLiteral("登录失败，请确认输入正确的服务器设置！");
        platform::logFailure(Text, std::current_exception(), ADOConn);
        ShowError(Text);
        platform::setDefaultCursor();
        ComboBox1->setFocus();
    }
}

std::int32_t TLoginServerFm::CheckTables(const QString& MainTable, const QString& BackupTable) {
    std::int32_t Result = -1;
    // Each check reuses ADOQuery1 for a query on sysobjects and counts the table as present when
    // the query returns a row. The backup table is looked for only when the main one exists.
    const auto Exists = [this](const QString& Table) {
        ADOQuery1.close();
        ADOQuery1.setSql(catalogue::tableExistsQuery(Table));
        ADOQuery1.clearParameters();
        ADOQuery1.open();
        return !ADOQuery1.eof();
    };
    if (!Exists(MainTable))
        return -2;
    if (Exists(BackupTable))
        Result = 1;
    return Result;
}

void TLoginServerFm::CreateBackupTable(const QString& BackupTable) {
    ADOQuery1.close();
    // The CREATE text is chosen by the backup table's name; see createBackupTableStatement().
    ADOQuery1.setSql(catalogue::createBackupTableStatement(BackupTable));
    ADOQuery1.clearParameters();
    ADOQuery1.execSql();
}

void TLoginServerFm::EnterConnectedState() {
    try {
        platform::setHourglassCursor();
        SetConnectedControls();
        // RunCatalogStatement() shows its own errors, but FillGrid() can throw for a null name or
        // database, and that error lands in the catch below.
        RefreshGrids();
        platform::setDefaultCursor();
        SupGrids1->setFocus();
    } catch (...) {
        // The lists cannot be shown: the window, and with it the program, ends, but not without the
        // error's own text, so that the user learns why.
        platform::setDefaultCursor();
        platform::reportException(std::current_exception());
        close();
    }
}

void TLoginServerFm::ShowBusy(std::exception_ptr Error) {
    const QString Text = QStringLiteral("网络繁忙，请稍后再试！");
    platform::logFailure(Text, Error, ADOConn);
    ShowError(Text);
}

catalogue::FamilyTables TLoginServerFm::Tables() const {
    return {FMainTable, FBackupTable, FNameColumn, FDbColumn};
}

void TLoginServerFm::SelectFamilyTables(std::int32_t Index) {
    // The current names go in, so an index other than 0 and 1 keeps them, with the backup name
    // rebuilt from the main one.
    catalogue::FamilyTables Family = Tables();
    catalogue::selectFamilyTables(Index, Family);
    FMainTable = Family.MainTable;
    FBackupTable = Family.BackupTable;
    FNameColumn = Family.NameColumn;
    FDbColumn = Family.DbColumn;
}

void TLoginServerFm::RunCatalogStatement(QChar Code, std::int32_t Row) {
    // 'C' and 'H' leave the rows of the main or backup table open in ADOQuery1 for FillGrid(). 'D'
    // and 'T' move the given row of the current or hidden grid. Every error is shown as the busy
    // message and goes no further, and any other code does nothing.
    try {
        if (Code == u'C' || Code == u'H') {
            ADOQuery1.close();
            ADOQuery1.setSql(catalogue::listStatement(Code == u'C' ? FMainTable : FBackupTable));
            ADOQuery1.clearParameters();
            ADOQuery1.open();
        } else if (Code == u'D' || Code == u'T') {
            const TSupGrids* Grid = Code == u'D' ? SupGrids1 : SupGrids2;
            // Columns 1 and 2 of the row hold the account-set name and the database.
            MoveAccountSets(Code, {{Grid->cell(1, Row), Grid->cell(2, Row)}});
        }
    } catch (...) {
        ShowBusy(std::current_exception());
    }
}

void TLoginServerFm::MoveAccountSets(QChar Code, const std::vector<catalogue::AccountSet>& Sets) {
    // Hiding moves from the main table to the backup table, and restoring goes the other way. The
    // callback shows the busy message for each error it is given.
    const bool Hide = Code == u'D';
    catalogue::moveAccountSets(
        ADOConn, ADOQuery1, Tables(), Hide ? FMainTable : FBackupTable, Hide ? FBackupTable : FMainTable,
        Sets,
        [this](std::size_t, const platform::DatabaseError& Error) {
            ShowBusy(std::make_exception_ptr(Error));
        },
        FOutputClause);
}

void TLoginServerFm::FillGrid(TSupGrids* Grid) {
    // Reads whatever ADOQuery1 holds, from its first record. With 3 records the grid gets 18 rows,
    // and rows 1 to 3 are numbered "1" to "3". The move methods treat the first empty number cell
    // as the end of the list.
    ADOQuery1.first();
    Grid->setRowCount(catalogue::gridRowCount(ADOQuery1.recordCount()));
    Grid->ClearRows();
    for (int r = 1; !ADOQuery1.eof(); ++r) {
        const std::optional<QString> Name = ADOQuery1.fieldValue(FNameColumn);
        const std::optional<QString> Db = ADOQuery1.fieldValue(FDbColumn);
        // A null name or database stops the filling with an error that names the null column. The
        // name is checked first.
        if (!Name || !Db)
            throw platform::DatabaseError(QStringLiteral("帐套列表第 %1 行的“%2”为空值，无法显示")
                                              .arg(r)
                                              .arg(Name ? FDbColumn : FNameColumn),
                                          0);
        Grid->setCell(0, r, QString::number(r));
        Grid->setCell(1, r, *Name);
        Grid->setCell(2, r, *Db);
        ADOQuery1.next();
    }
    // The first data row is selected, even when the list is empty.
    Grid->setRow(1);
    Grid->viewport()->update();
    platform::setDefaultCursor();
}

void TLoginServerFm::RefreshGrids() {
    // Each listing is read into ADOQuery1 and shown before the next one replaces it.
    RunCatalogStatement(u'C', 0);
    FillGrid(SupGrids1);
    RunCatalogStatement(u'H', 0);
    FillGrid(SupGrids2);
}

void TLoginServerFm::MoveCurrentRow(TSupGrids* Grid, QChar Code) {
    const int Row = Grid->row();
    // A row with no number is blank, so there is nothing to move; this also covers an empty list.
    if (Grid->cell(0, Row).isEmpty())
        return;
    // The connection is checked and reopened first. If that fails, nothing is attempted and the
    // lists stay as shown.
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    RunCatalogStatement(Code, Row);
    // A move that lost the connection has shown its message; the lists come back only with it.
    if (Reconnect())
        RefreshGrids();
}

bool TLoginServerFm::Reconnect(std::exception_ptr* Failure) {
    // An open connection is used as it is, and a closed one gets one attempt to open. The error of
    // a failed attempt is handed back only when Failure is given.
    if (ADOConn.isOpen())
        return true;
    try {
        ADOConn.open();
        return true;
    } catch (...) {
        if (Failure)
            *Failure = std::current_exception();
        return false;
    }
}

void TLoginServerFm::MoveAllRows(TSupGrids* Grid, QChar Code) {
    // An empty first row means an empty list.
    if (Grid->cell(0, 1).isEmpty())
        return;
    if (std::exception_ptr Failure; !Reconnect(&Failure)) {
        ShowBusy(Failure);
        return;
    }
    // The rows moved are those shown when the button was pressed; they go to the server together, in
    // as few requests as it allows, and the grids are reloaded once.
    std::vector<catalogue::AccountSet> Sets;
    // Collects from row 1 up to the first row without a number, or up to the last row. With 3 sets
    // listed, rows 1 to 3 are taken and the loop stops at row 4.
    for (int Row = 1; Row <= Grid->rowCount() - 1 && !Grid->cell(0, Row).isEmpty(); ++Row)
        Sets.push_back({Grid->cell(1, Row), Grid->cell(2, Row)});
    try {
        MoveAccountSets(Code, Sets);
    } catch (...) {
        // A lost connection ends the moves with this one message; the rows not yet attempted stay.
        ShowBusy(std::current_exception());
    }
    // The lists are reloaded whatever the outcome, provided the connection is open or opens again.
    if (Reconnect())
        RefreshGrids();
}

// A field is left when another control of this window takes the focus, whatever moved it there and
// whenever it happens: not when a message box or a drop-down list takes the focus for a while, and
// also when the focus is set while the window is not yet active again after a message box.
void TLoginServerFm::ActiveControlChanged(QWidget* Now) {
    // Focus that leaves the application arrives as null and is ignored, so the tracked control
    // stays the same until one of this window's controls gets the focus.
    if (!Now || Now == FActiveControl || !isAncestorOf(Now))
        return;
    QWidget* Previous = FActiveControl;
    FActiveControl = Now;
    // The leaving control's handler runs before the new one is highlighted. Only the combo and the
    // three edits have a handler.
    if (Previous == ComboBox1)
        ComboBox1Exit();
    else if (Previous == UserName_Edit)
        UserName_EditExit();
    else if (Previous == Edit2)
        Edit2Exit();
    else if (Previous == Edit1)
        Edit1Exit();
    if (Now == Edit2 || Now == UserName_Edit || Now == Edit1)
        UserName_EditEnter(static_cast<QLineEdit*>(Now));
}

bool TLoginServerFm::eventFilter(QObject* watched, QEvent* event) {
    // Key presses of the watched controls are routed by sender. Each handler returns true only for
    // Enter, which consumes it, and every other key and event takes the base path.
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* Key = static_cast<QKeyEvent*>(event);
        if (watched == ComboBox1)
            return ComboBox1KeyDown(Key);
        if (watched == Edit2 || watched == UserName_Edit)
            return UserName_EditKeyDown(Key);
        if (watched == Edit1)
            return Edit1KeyDown(Key);
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
