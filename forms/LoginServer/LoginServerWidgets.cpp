// The construction of the account-set tool window: its widgets, their places and their wiring. The
// handlers are in LoginServer.cpp.
#include "forms/LoginServer/LoginServer.h"

#include "controls/ByteLimit.h"
#include "controls/Glyphs.h"
#include "controls/New_grid.h"
#include "platform/Application.h"
#include "platform/DialogKeys.h"
#include "platform/Label.h"
#include "platform/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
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

namespace {

// 16 x 16 pictures of the speed buttons: one or two arrows, down to the hidden list or up to the current one.
QIcon ArrowPicture(bool Down, int Count) {
    // Builds one picture in a given colour: Count filled triangles, each 7 high and 12 wide,
    // pointing down when Down is set and up otherwise.
    auto Arrows = [Down, Count](const QColor& Colour) {
        return glyphs::drawn(16, [&](QPainter& P) {
            P.setPen(Qt::NoPen);
            P.setBrush(Colour);
            for (int i = 0; i < Count; ++i) {
                // One arrow starts at 4 and so spans 4 to 11, about the middle of the 16 pixels.
                // Two arrows start at 1.5 and 8.5, spanning 1.5 to 8.5 and 8.5 to 15.5, so they
                // touch without overlapping.
                const qreal Top = (Count == 1 ? 4.0 : 1.5) + i * 7.0;
                // A down arrow has its flat edge at Top and its point at Top + 7; an up arrow is
                // the same triangle flipped.
                QPolygonF Arrow =
                    Down ? QPolygonF({QPointF(2, Top), QPointF(14, Top), QPointF(8, Top + 7)})
                         : QPolygonF({QPointF(2, Top + 7), QPointF(14, Top + 7), QPointF(8, Top)});
                P.drawPolygon(Arrow);
            }
        });
    };
    QIcon Icon;
    // The normal picture is coloured by direction, blue for hiding and green for restoring. The
    // buttons start disabled, so the grey Disabled picture below is what shows before login.
    Icon.addPixmap(Arrows(Down ? QColor(0, 0, 160) : QColor(0, 128, 0)), QIcon::Normal);
    Icon.addPixmap(Arrows(QColor(160, 160, 160)), QIcon::Disabled);
    return Icon;
}

// 32 x 32 picture of a database server.
QPixmap ServerPicture() {
    // Three stacked drums with tops at 20, 12.5 and 5. They are painted from the bottom one up, so
    // each higher drum covers the lower drum it overlaps.
    return glyphs::drawn(32, [](QPainter& P) {
        P.setPen(QPen(QColor(0, 64, 128), 1.2));
        for (int i = 2; i >= 0; --i) {
            const qreal Top = 5 + i * 7.5;
            QPainterPath Drum;
            Drum.addRect(QRectF(5, Top + 3, 22, 7.5));
            Drum.addEllipse(QRectF(5, Top + 7.5, 22, 6));
            P.setBrush(QColor(90, 160, 220));
            // simplified() merges the body rectangle and its bottom ellipse into one outline, so
            // the pen draws no seam where they meet.
            P.drawPath(Drum.simplified());
            P.setBrush(QColor(170, 210, 245));
            P.drawEllipse(QRectF(5, Top, 22, 6));
        }
    });
}

// The label is sized to its text before it is moved, so callers give only a position, never a
// size.
QLabel* MakeLabel(const QString& Name, const QString& Text, QWidget* Parent, int Left, int Top,
                  bool Bold = false) {
    auto* Label = new platform::Label(Text, Parent);
    Label->setObjectName(Name);
    if (Bold) {
        QFont Font = Label->font();
        Font.setBold(true);
        Label->setFont(Font);
    }
    Label->adjustSize();
    Label->move(Left, Top);
    return Label;
}

QLineEdit* MakeEdit(const QString& Name, QWidget* Parent, int Left, int Top, int Width) {
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(Name);
    // Every edit gets the same height of 21; only its position and width vary.
    Edit->setGeometry(Left, Top, Width, 21);
    return Edit;
}

// Column widths are given by the caller. Row 0 is the header with the three column titles. The
// grid starts disabled and allows choosing several rows, which the hide and restore handlers read.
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
    // The whole header row is centred, and the cells of columns 1 and 2 are also centred one by
    // one.
    Grid->setRowAlignment(0, Qt::AlignHCenter);
    Grid->setCellAlignment(1, 0, Qt::AlignHCenter);
    Grid->setCellAlignment(2, 0, Qt::AlignHCenter);
    // Stays disabled until the connected state enables it.
    Grid->setEnabled(false);
    Grid->setMultiSelect(true);
    return Grid;
}

QToolButton* MakeSpeedButton(const QString& Name, const QString& Hint, const QIcon& Picture, QWidget* Parent,
                             int Left, int Top) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(Name);
    Button->setAutoRaise(true);
    // Reached with Tab and pressed with Space or Enter; a click leaves the focus on the list.
    Button->setFocusPolicy(Qt::TabFocus);
    Button->setToolTip(Hint);
    Button->setIcon(Picture);
    Button->setIconSize(QSize(16, 16));
    Button->setGeometry(Left, Top, 30, 30);
    // Like the grids, enabled only once the window is connected.
    Button->setEnabled(false);
    return Button;
}

} // namespace

// A fixed-size window with a title and a close button, and no minimise or maximise buttons.
TLoginServerFm::TLoginServerFm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("LoginServerFm"));
    setWindowTitle(QStringLiteral("帐套工具"));
    platform::useToolFont(this);
    // Every focus change in the application is passed to ActiveControlChanged inside
    // platform::guarded. The connection is kept so the destructor can break it.
    FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        platform::guarded([&] { ActiveControlChanged(Now); });
    });

    auto* Client = new QWidget(this);
    // The client area is fixed at 558 x 342. The left frame takes x 0 to 207 and the right panel x
    // 210 to 555.
    Client->setFixedSize(558, 342);
    setCentralWidget(Client);

    Bevel1 = new QFrame(Client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 207, 340);

    // All widgets must exist before the tab order below is set, and before the menu is added.
    CreateLeftColumn(Client);
    CreateRightColumn(Client);
    CreateMenu();

    // The order of the input fields is ComboBox1, Edit2, UserName_Edit, Edit1; the buttons and the
    // lists, with the speed buttons between them, come between the first and the others.
    setTabOrder(ComboBox1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, SupGrids1);
    setTabOrder(SupGrids1, SpeedButton1);
    setTabOrder(SpeedButton1, SpeedButton2);
    setTabOrder(SpeedButton2, SpeedButton3);
    setTabOrder(SpeedButton3, SpeedButton4);
    setTabOrder(SpeedButton4, SupGrids2);
    setTabOrder(SupGrids2, Edit2);
    setTabOrder(Edit2, UserName_Edit);
    setTabOrder(UserName_Edit, Edit1);

    // Esc presses the exit button, the window's cancel button, unless a control takes it.
    platform::useDialogKeys(this, BitBtn2);

    // With the fixed-size client, this constraint keeps the window from resizing. adjustSize runs
    // before centring so the size that gets centred already includes the menu bar.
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

    ComboBox1 = new QComboBox(Client);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Orvane系列"), QStringLiteral("Pellix系列")});
    // No family is chosen at start. The change signal is connected only after this line, so
    // clearing the choice does not run ComboBox1Change.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setGeometry(59, 33, 127, 20);
    // Keys reach ComboBox1KeyDown through this window's eventFilter.
    ComboBox1->installEventFilter(this);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });

    Label5 = MakeLabel(QStringLiteral("Label5"), QStringLiteral("【注】"), Client, 15, 73, true);
    Label6 = MakeLabel(QStringLiteral("Label6"), QStringLiteral("本设置将对下列软件有效"), Client, 55, 73);

    Notebook1 = new QStackedWidget(Client);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    Notebook1->setGeometry(38, 94, 153, 73);
    // Page 0 is left blank to match the empty family choice. The two families' pages are added
    // after it as pages 1 and 2.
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
    // Starts on the blank page, since no family is chosen.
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
    // Input must pass both the 10-character cap and the ByteLimit validator built with 10.
    Edit1->setMaxLength(10);
    Edit1->setValidator(new ByteLimit(10, Edit1));
    glyphs::useStarEcho(Edit1);
    // The same filter serves all three edits. eventFilter sends their focus and key events to the
    // shared Enter, Exit and KeyDown handlers.
    for (QLineEdit* Edit : {Edit2, UserName_Edit, Edit1})
        Edit->installEventFilter(this);

    BitBtn1 = glyphs::button(Client, QStringLiteral("BitBtn1"), glyphs::checkMark(), QStringLiteral("登录"),
                             {53, 305, 61, 25});
    // Clicking 登录 runs BitBtn1Click, which holds the login path.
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
    // The right column starts 3 pixels after the left frame's right edge.
    Panel2->setGeometry(210, 0, 345, 340);
    auto* Column = new QVBoxLayout(Panel2);
    Column->setContentsMargins(4, 4, 4, 4); // the panel's border width
    Column->setSpacing(0);

    GroupBox2 = new QGroupBox(QStringLiteral("当前帐套"), Panel2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    // The panel is 340 high less 8 of margins, leaving 332. The boxes take 144 and 148, so the
    // speed-button strip, stretched with factor 1, gets the remaining 40.
    GroupBox2->setFixedHeight(144);
    SupGrids1 = MakeAccountGrid(QStringLiteral("SupGrids1"), GroupBox2, {30, 129, 146});
    // A double-click or Enter in the current list hides that row, just like the single hide
    // button.
    connect(SupGrids1, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton1Click(); });
    connect(SupGrids1, &StringAlignGrid::returnPressed, this, [this] { SpeedButton1Click(); });

    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel3->setLineWidth(1);
    // Like every child, the buttons are placed from the panel's outer corner: the frame lies within.
    SpeedButton1 = MakeSpeedButton(QStringLiteral("SpeedButton1"), QStringLiteral("隐藏"),
                                   ArrowPicture(true, 1), Panel3, 61, 2);
    SpeedButton2 = MakeSpeedButton(QStringLiteral("SpeedButton2"), QStringLiteral("恢复"),
                                   ArrowPicture(false, 1), Panel3, 111, 2);
    SpeedButton3 = MakeSpeedButton(QStringLiteral("SpeedButton3"), QStringLiteral("隐藏全部"),
                                   ArrowPicture(true, 2), Panel3, 187, 2);
    SpeedButton4 = MakeSpeedButton(QStringLiteral("SpeedButton4"), QStringLiteral("恢复全部"),
                                   ArrowPicture(false, 2), Panel3, 236, 2);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    GroupBox1 = new QGroupBox(QStringLiteral("隐藏帐套"), Panel2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(148);
    SupGrids2 = MakeAccountGrid(QStringLiteral("SupGrids2"), GroupBox1, {30, 131, 146});
    // A double-click or Enter in the hidden list restores that row, just like the single restore
    // button.
    connect(SupGrids2, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton2Click(); });
    connect(SupGrids2, &StringAlignGrid::returnPressed, this, [this] { SpeedButton2Click(); });

    // Each group box is filled edge to edge by its grid.
    for (auto [Box, Grid] : {std::pair{GroupBox2, SupGrids1}, std::pair{GroupBox1, SupGrids2}}) {
        auto* Fill = new QVBoxLayout(Box);
        Fill->setContentsMargins(0, 0, 0, 0);
        Fill->addWidget(Grid);
    }
    Column->addWidget(GroupBox2);
    // Order top to bottom: the current list, the arrows pointing between the lists, then the
    // hidden list.
    Column->addWidget(Panel3, 1);
    Column->addWidget(GroupBox1);
}

void TLoginServerFm::CreateMenu() {
    // menuBar() creates the window's menu bar on its first call and returns the same one
    // afterwards.
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    N1 = MainMenu1->addMenu(QStringLiteral("系统"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("设置本软件密码"));
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(QStringLiteral("退出"));
    N3->setObjectName(QStringLiteral("N3"));
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    // The menu's 退出 runs the same handler as the 退出 button.
    connect(N3, &QAction::triggered, this, [this] { BitBtn2Click(); });
}
