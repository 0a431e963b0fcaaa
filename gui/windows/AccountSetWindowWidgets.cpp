// The construction of the account-set tool window: what LoginServer.ui cannot hold, the pictures, the
// grids' columns and the wiring. The handlers are in LoginServer.cpp.
#include "forms/LoginServer/LoginServer.h"
#include "ui_LoginServer.h"

#include "controls/ByteLimit.h"
#include "controls/Glyphs.h"
#include "controls/New_grid.h"
#include "platform/Application.h"
#include "platform/DialogKeys.h"
#include "platform/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QValidator>

#include <array>

namespace {

// 16 x 16 pictures of the speed buttons: one or two arrows, down to the hidden list or up to the current one.
QIcon arrowPicture(bool Down, int Count) {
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
    Icon.addPixmap(Arrows(Down ? QColor(0, 0, 160) : QColor(0, 128, 0)), QIcon::Normal);
    Icon.addPixmap(Arrows(QColor(160, 160, 160)), QIcon::Disabled);
    return Icon;
}

// 32 x 32 picture of a database server.
QPixmap serverPicture() {
    return glyphs::drawn(32, [](QPainter& P) {
        P.setPen(QPen(QColor(0, 64, 128), 1.2));
        for (int i = 2; i >= 0; --i) {
            const qreal Top = 5 + i * 7.5;
            QPainterPath Drum;
            Drum.addRect(QRectF(5, Top + 3, 22, 7.5));
            Drum.addEllipse(QRectF(5, Top + 7.5, 22, 6));
            P.setBrush(QColor(90, 160, 220));
            P.drawPath(Drum.simplified());
            P.setBrush(QColor(170, 210, 245));
            P.drawEllipse(QRectF(5, Top, 22, 6));
        }
    });
}

// What the form file cannot say of an account grid: its columns, rows and header.
void SetUpAccountGrid(TSupGrids* Grid, std::array<int, 3> Widths) {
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
    Grid->setMultiSelect(true);
}

} // namespace

TLoginServerFm::TLoginServerFm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::TLoginServerFm>()) {
    platform::useToolFont(this);
    FUi->setupUi(this);
    FFocusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        platform::guarded([&] { ActiveControlChanged(Now); });
    });

    SetUpLeftColumn();
    SetUpRightColumn();
    SetUpMenu();

    // Esc presses the exit button, the window's cancel button, unless a control takes it.
    platform::useDialogKeys(this, FUi->BitBtn2);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    platform::centreOnScreen(this);
}

// The focus moves while the children are destroyed; this window no longer follows it by then.
TLoginServerFm::~TLoginServerFm() {
    disconnect(FFocusWatch);
}

void TLoginServerFm::SetUpLeftColumn() {
    FUi->Image1->setPixmap(serverPicture());
    // The labels take the size of their text, in whatever font the tool found.
    for (QLabel* Label : FUi->Client->findChildren<QLabel*>())
        if (Label != FUi->Image1)
            Label->adjustSize();

    connect(FUi->ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    FUi->ComboBox1->installEventFilter(this);

    FUi->Edit1->setValidator(new ByteLimit(10, FUi->Edit1));
    glyphs::useStarEcho(FUi->Edit1);
    for (QLineEdit* Edit : {FUi->Edit2, FUi->UserName_Edit, FUi->Edit1})
        Edit->installEventFilter(this);

    FUi->BitBtn1->setIcon(glyphs::checkMark());
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    FUi->BitBtn2->setIcon(glyphs::cancel());
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TLoginServerFm::SetUpRightColumn() {
    SetUpAccountGrid(FUi->SupGrids1, {30, 129, 146});
    SetUpAccountGrid(FUi->SupGrids2, {30, 131, 146});
    connect(FUi->SupGrids1, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton1Click(); });
    connect(FUi->SupGrids1, &StringAlignGrid::returnPressed, this, [this] { SpeedButton1Click(); });
    connect(FUi->SupGrids2, &StringAlignGrid::cellDoubleClicked, this, [this] { SpeedButton2Click(); });
    connect(FUi->SupGrids2, &StringAlignGrid::returnPressed, this, [this] { SpeedButton2Click(); });

    FUi->SpeedButton1->setIcon(arrowPicture(true, 1));
    FUi->SpeedButton2->setIcon(arrowPicture(false, 1));
    FUi->SpeedButton3->setIcon(arrowPicture(true, 2));
    FUi->SpeedButton4->setIcon(arrowPicture(false, 2));
    connect(FUi->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(FUi->SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(FUi->SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(FUi->SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
}

void TLoginServerFm::SetUpMenu() {
    connect(FUi->N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(FUi->N3, &QAction::triggered, this, [this] { BitBtn2Click(); });
}
