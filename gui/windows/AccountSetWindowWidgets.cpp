// The construction of the account-set tool window: what LoginServer.ui cannot hold, the pictures, the
// grids' columns and the wiring. The handlers are in LoginServer.cpp.
#include "gui/windows/AccountSetWindow.h"
#include "ui_AccountSetWindow.h"

#include "gui/application/Application.h"
#include "gui/application/DialogKeys.h"
#include "gui/application/WindowPlacement.h"
#include "gui/grid/AccountGrid.h"
#include "gui/widgets/ByteLimit.h"
#include "gui/widgets/Glyphs.h"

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
void SetUpAccountGrid(AccountGrid* Grid, std::array<int, 3> Widths) {
    Grid->setColCount(3);
    Grid->setRowCount(10);
    Grid->setDefaultRowHeight(17);
    Grid->setOptions(StringGrid::FixedVerticalLine | StringGrid::FixedHorizontalLine |
                     StringGrid::VerticalLine | StringGrid::HorizontalLine | StringGrid::ColumnSizing |
                     StringGrid::RowSelect);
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

AccountSetWindow::AccountSetWindow(store::LocalStore store, QString softwarePassword, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::AccountSetWindow>()), m_store(std::move(store)),
      m_softwarePassword(std::move(softwarePassword)) {
    gui::useToolFont(this);
    m_ui->setupUi(this);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
        gui::guarded([&] { ActiveControlChanged(Now); });
    });

    SetUpLeftColumn();
    SetUpRightColumn();
    SetUpMenu();

    // Esc presses the exit button, the window's cancel button, unless a control takes it.
    gui::useDialogKeys(this, m_ui->exitButton);

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    gui::centreOnScreen(this);
}

// The focus moves while the children are destroyed; this window no longer follows it by then.
AccountSetWindow::~AccountSetWindow() {
    disconnect(m_focusWatch);
}

void AccountSetWindow::SetUpLeftColumn() {
    m_ui->serverImage->setPixmap(serverPicture());
    // The labels take the size of their text, in whatever font the tool found.
    for (QLabel* Label : m_ui->clientArea->findChildren<QLabel*>())
        if (Label != m_ui->serverImage)
            Label->adjustSize();

    connect(m_ui->familyComboBox, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    m_ui->familyComboBox->installEventFilter(this);

    m_ui->passwordEdit->setValidator(new ByteLimit(10, m_ui->passwordEdit));
    glyphs::useStarEcho(m_ui->passwordEdit);
    for (QLineEdit* Edit : {m_ui->serverEdit, m_ui->userNameEdit, m_ui->passwordEdit})
        Edit->installEventFilter(this);

    m_ui->loginButton->setIcon(glyphs::checkMark());
    connect(m_ui->loginButton, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    m_ui->exitButton->setIcon(glyphs::cancel());
    connect(m_ui->exitButton, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void AccountSetWindow::SetUpRightColumn() {
    SetUpAccountGrid(m_ui->currentSetsGrid, {30, 129, 146});
    SetUpAccountGrid(m_ui->hiddenSetsGrid, {30, 131, 146});
    connect(m_ui->currentSetsGrid, &StringGrid::cellDoubleClicked, this, [this] { SpeedButton1Click(); });
    connect(m_ui->currentSetsGrid, &StringGrid::returnPressed, this, [this] { SpeedButton1Click(); });
    connect(m_ui->hiddenSetsGrid, &StringGrid::cellDoubleClicked, this, [this] { SpeedButton2Click(); });
    connect(m_ui->hiddenSetsGrid, &StringGrid::returnPressed, this, [this] { SpeedButton2Click(); });

    m_ui->hideOneButton->setIcon(arrowPicture(true, 1));
    m_ui->restoreOneButton->setIcon(arrowPicture(false, 1));
    m_ui->hideAllButton->setIcon(arrowPicture(true, 2));
    m_ui->restoreAllButton->setIcon(arrowPicture(false, 2));
    connect(m_ui->hideOneButton, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(m_ui->restoreOneButton, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(m_ui->hideAllButton, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(m_ui->restoreAllButton, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
}

void AccountSetWindow::SetUpMenu() {
    connect(m_ui->setPasswordAction, &QAction::triggered, this, [this] { N2Click(); });
    connect(m_ui->exitAction, &QAction::triggered, this, [this] { BitBtn2Click(); });
}
