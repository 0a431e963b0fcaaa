// The construction of the account-set tool window: what AccountSetWindow.ui cannot hold, the pictures, the
// grids' columns and the wiring. The handlers are in AccountSetWindow.cpp.
#include "gui/windows/AccountSetWindow.h"
#include "ui_AccountSetWindow.h"

#include "gui/application/Application.h"
#include "gui/application/DialogKeys.h"
#include "gui/application/WindowPlacement.h"
#include "gui/grid/AccountGrid.h"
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
QIcon arrowPicture(bool down, int count) {
    // Paints count filled arrows in one colour, so the same shape can be drawn once for the normal
    // picture and once for the disabled one.
    auto arrows = [down, count](const QColor& colour) {
        return glyphs::drawn(16, [&](QPainter& painter) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            for (int i = 0; i < count; ++i) {
                // Each arrow is 7 pixels tall. One arrow starts at 4 and spans 4 to 11, centred in
                // 16. Two arrows start at 1.5 and 8.5 and end at 8.5 and 15.5.
                const qreal top = (count == 1 ? 4.0 : 1.5) + i * 7.0;
                // A down arrow has its point at the bottom, (8, top + 7); an up arrow has it at
                // the top.
                const QPolygonF arrow =
                    down ? QPolygonF({QPointF(2, top), QPointF(14, top), QPointF(8, top + 7)})
                         : QPolygonF({QPointF(2, top + 7), QPointF(14, top + 7), QPointF(8, top)});
                painter.drawPolygon(arrow);
            }
        });
    };
    QIcon icon;
    // Down (hide) arrows are blue and up (restore) arrows green. The grey Disabled pixmap is what
    // a disabled button shows.
    icon.addPixmap(arrows(down ? QColor(0, 0, 160) : QColor(0, 128, 0)), QIcon::Normal);
    icon.addPixmap(arrows(QColor(160, 160, 160)), QIcon::Disabled);
    return icon;
}

// 32 x 32 picture of a database server.
QPixmap serverPicture() {
    return glyphs::drawn(32, [](QPainter& painter) {
        painter.setPen(QPen(QColor(0, 64, 128), 1.2));
        // The drums are painted bottom first (i = 2, 1, 0), so each upper drum covers the one
        // below. For example, i = 0 gives a lid at 5 to 11, a body from 8 to 15.5 and a rounded
        // bottom from 12.5 to 18.5.
        for (int i = 2; i >= 0; --i) {
            const qreal top = 5 + i * 7.5;
            QPainterPath drum;
            drum.addRect(QRectF(5, top + 3, 22, 7.5));
            drum.addEllipse(QRectF(5, top + 7.5, 22, 6));
            painter.setBrush(QColor(90, 160, 220));
            // simplified() merges the rectangle and the bottom ellipse into one outline, so no
            // seam is stroked between them.
            painter.drawPath(drum.simplified());
            painter.setBrush(QColor(170, 210, 245));
            // The lighter lid is drawn after the body, so it sits on top of the body's upper edge.
            painter.drawEllipse(QRectF(5, top, 22, 6));
        }
    });
}

// What the form file cannot say of an account grid: its columns, rows and header.
void setUpAccountGrid(AccountGrid* grid, std::array<int, 3> widths) {
    // Row 0 holds the three headings; the other rows hold account sets. setCell and
    // setCellAlignment take the column first, then the row.
    grid->setColCount(3);
    grid->setRowCount(10);
    grid->setDefaultRowHeight(17);
    grid->setOptions(StringGrid::FixedVerticalLine | StringGrid::FixedHorizontalLine |
                     StringGrid::VerticalLine | StringGrid::HorizontalLine | StringGrid::ColumnSizing |
                     StringGrid::RowSelect);
    for (int i = 0; i < 3; ++i)
        grid->setColWidth(i, widths[static_cast<std::size_t>(i)]);
    grid->setCell(0, 0, QStringLiteral("编号"));
    grid->setCell(1, 0, QStringLiteral("帐套名称"));
    grid->setCell(2, 0, QStringLiteral("数据库名称"));
    grid->setRowAlignment(0, Qt::AlignHCenter);
    grid->setCellAlignment(1, 0, Qt::AlignHCenter);
    grid->setCellAlignment(2, 0, Qt::AlignHCenter);
    // Multi-select lets the one-row moves act on all the rows chosen with the current one.
    grid->setMultiSelect(true);
}

} // namespace

AccountSetWindow::AccountSetWindow(store::LocalStore store, QString softwarePassword, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::AccountSetWindow>()), m_store(std::move(store)),
      m_softwarePassword(std::move(softwarePassword)) {
    // The tool font is set before setupUi builds the form's widgets.
    gui::useToolFont(this);
    m_ui->setupUi(this);
    // The handle is kept so the destructor can cut this link. Each focus change runs
    // onFocusChanged inside gui::guarded.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget*, QWidget* now) { gui::guarded([&] { onFocusChanged(now); }); });

    // These set-ups use the widgets that setupUi has just created, so they must come after it.
    setUpLeftColumn();
    setUpRightColumn();
    setUpMenu();

    // Esc presses the exit button, the window's cancel button, unless a control takes it.
    gui::useDialogKeys(this, m_ui->exitButton);

    // The layout fixes the window to its size hint. adjustSize then applies that size, and the
    // window is centred only after it has its final size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    gui::centreOnScreen(this);
}

// The focus moves while the children are destroyed; this window no longer follows it by then.
AccountSetWindow::~AccountSetWindow() {
    disconnect(m_focusWatch);
}

void AccountSetWindow::setUpLeftColumn() {
    // The server image is a pixmap label; the loop below skips it so its size stays that of the
    // picture.
    m_ui->serverImage->setPixmap(serverPicture());
    // The labels take the size of their text, in whatever font the tool found.
    for (QLabel* label : m_ui->clientArea->findChildren<QLabel*>())
        if (label != m_ui->serverImage)
            label->adjustSize();

    // currentIndexChanged fires on every index change, including ones made from code, not only on
    // the user's choice.
    connect(m_ui->familyComboBox, &QComboBox::currentIndexChanged, this, [this] { onFamilyChanged(); });
    // This routes the combo box's events, such as keys and focus loss, to this window's
    // eventFilter.
    m_ui->familyComboBox->installEventFilter(this);

    glyphs::useStarEcho(m_ui->passwordEdit);
    // All three edits share this window's filter; the server and user-name fields share their key
    // handler, and the password field has its own.
    for (QLineEdit* edit : {m_ui->serverEdit, m_ui->userNameEdit, m_ui->passwordEdit})
        edit->installEventFilter(this);

    m_ui->loginButton->setIcon(glyphs::checkMark());
    connect(m_ui->loginButton, &QPushButton::clicked, this, [this] { onLoginClicked(); });
    m_ui->exitButton->setIcon(glyphs::cancel());
    connect(m_ui->exitButton, &QPushButton::clicked, this, [this] { onExitClicked(); });
}

void AccountSetWindow::setUpRightColumn() {
    // The two grids differ only in the middle column's width: 129 against 131.
    setUpAccountGrid(m_ui->currentSetsGrid, {30, 129, 146});
    setUpAccountGrid(m_ui->hiddenSetsGrid, {30, 131, 146});
    // Double-click and Return on a grid do what that grid's one-row button does: in the current
    // grid they hide, in the hidden grid they restore.
    connect(m_ui->currentSetsGrid, &StringGrid::cellDoubleClicked, this, [this] { onHideOneClicked(); });
    connect(m_ui->currentSetsGrid, &StringGrid::returnPressed, this, [this] { onHideOneClicked(); });
    connect(m_ui->hiddenSetsGrid, &StringGrid::cellDoubleClicked, this, [this] { onRestoreOneClicked(); });
    connect(m_ui->hiddenSetsGrid, &StringGrid::returnPressed, this, [this] { onRestoreOneClicked(); });

    // Down arrows move sets to the hidden list and up arrows bring them back; two arrows mean
    // every row.
    m_ui->hideOneButton->setIcon(arrowPicture(true, 1));
    m_ui->restoreOneButton->setIcon(arrowPicture(false, 1));
    m_ui->hideAllButton->setIcon(arrowPicture(true, 2));
    m_ui->restoreAllButton->setIcon(arrowPicture(false, 2));
    connect(m_ui->hideOneButton, &QToolButton::clicked, this, [this] { onHideOneClicked(); });
    connect(m_ui->restoreOneButton, &QToolButton::clicked, this, [this] { onRestoreOneClicked(); });
    connect(m_ui->hideAllButton, &QToolButton::clicked, this, [this] { onHideAllClicked(); });
    connect(m_ui->restoreAllButton, &QToolButton::clicked, this, [this] { onRestoreAllClicked(); });
}

// The exit menu entry and the exit button share one handler.
void AccountSetWindow::setUpMenu() {
    connect(m_ui->setPasswordAction, &QAction::triggered, this, [this] { onSetPasswordTriggered(); });
    connect(m_ui->exitAction, &QAction::triggered, this, [this] { onExitClicked(); });
}
