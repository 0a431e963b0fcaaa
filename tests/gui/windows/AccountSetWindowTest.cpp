// The window on its own, without a server: what it restores and caches, its keys, its layout.
#include "tests/gui/windows/AccountSetWindowControls.h"

#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/application/ToolLabel.h"
#include "gui/grid/AccountGrid.h"
#include "gui/messagebox/MessageBox.h"
#include "gui/windows/ChangePasswordDialog.h"
#include "tests/support/ScreenCentre.h"
#include "tests/support/TempAppDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The base colour a line edit shows while it has the focus; on leaving, it goes back to the
// application's Base colour.
const QColor kAqua(0, 255, 255);

// Each test runs in its own temporary folder. Error reports are collected into m_reports instead
// of being shown, and the recorder lives as long as the test, so any message box the login shows
// is recorded and answered without appearing.
class AccountSetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The hook captures this, so TearDown clears it before the fixture is destroyed; a later
        // report would otherwise write into a freed vector.
        gui::setErrorReport([this](const QString& text) { m_reports.push_back(text); });
    }
    void TearDown() override { gui::setErrorReport(nullptr); }

    // Shows the window as start-up does and waits until it has the keyboard.
    std::unique_ptr<AccountSetWindowUnderTest> openWindow() {
        auto window = std::make_unique<AccountSetWindowUnderTest>(m_dir.path());
        window->show();
        window->activateWindow();
        // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that
        // returns a value; the test carries on with a window that may lack the keyboard.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    QColor base(const QLineEdit* edit) const { return edit->palette().color(QPalette::Base); }
    // The application palette's Base is the colour an edit has when it does not hold the focus, so
    // tests compare against it rather than a fixed value.
    QColor windowColour() const { return QApplication::palette().color(QPalette::Base); }

    // A separate store on the same folder lets a test write files before the window reads them.
    store::LocalStore localStore() const { return store::LocalStore(m_dir.path()); }
    TempAppDir m_dir;
    std::vector<QString> m_reports;
    MessageBoxRecorder m_recorder; // the login's messages, when a key starts it
};

TEST_F(AccountSetWindowTest, NoFilesRestoreEmptyFieldsAndNoFamily) {
    auto window = openWindow();
    EXPECT_EQ(window->passwordEdit->text(), "");
    EXPECT_EQ(window->serverEdit->text(), "");
    EXPECT_EQ(window->userNameEdit->text(), "");
    EXPECT_EQ(window->familyComboBox->currentIndex(), -1);
    EXPECT_EQ(window->cachedInputs().familyIndex, -1);
    EXPECT_TRUE(window->noteMarkLabel->isHidden());
    EXPECT_TRUE(window->noteLabel->isHidden());
    // Page 0 of the product names is the page for no family; a chosen family at index i shows page
    // i + 1.
    EXPECT_EQ(window->productNamePages->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), window->familyComboBox);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(AccountSetWindowTest, StoredValuesAreRestoredAndOutOfRangeFamiliesCountAsNone) {
    struct Case {
        std::int32_t stored;
        std::int32_t shown;
    };
    // Family indexes 0 and 1 are kept; -1 and anything outside the list, such as 5 or -7, come
    // back as -1. Trace for 5: combo index -1, page 0, both note labels hidden.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{-1, -1}, Case{5, -1}, Case{-7, -1}}) {
        // The doubled backslash puts a single backslash in the server name, between server and
        // instance.
        localStore().saveLastLogin({"张三", "db-server\\SQL2000", c.stored});
        localStore().writePassword(store::PasswordFile::Database, "pw 1");
        auto window = openWindow();
        EXPECT_EQ(window->userNameEdit->text(), "张三") << c.stored;
        EXPECT_EQ(window->cachedInputs().userName, "张三");
        EXPECT_EQ(window->serverEdit->text(), "db-server\\SQL2000");
        EXPECT_EQ(window->cachedInputs().server, "db-server\\SQL2000");
        EXPECT_EQ(window->passwordEdit->text(), "pw 1");
        EXPECT_EQ(window->cachedInputs().dbPassword, "pw 1");
        EXPECT_EQ(window->cachedInputs().familyIndex, c.shown) << c.stored;
        EXPECT_EQ(window->familyComboBox->currentIndex(), c.shown) << c.stored;
        EXPECT_EQ(window->productNamePages->currentIndex(), c.shown + 1) << c.stored;
        EXPECT_EQ(window->noteMarkLabel->isHidden(), c.shown == -1) << c.stored;
        EXPECT_EQ(window->noteLabel->isHidden(), c.shown == -1) << c.stored;
    }
}

TEST_F(AccountSetWindowTest, AnUnreadableFileIsReportedByNameAndTheWindowStillOpens) {
    struct Case {
        const char* file;
        qint64 size; // the file's bytes: a short record, or a sparse file far too large to be a settings file
        const char* reason;
    };
    // 8 << 30 is 8,589,934,592 bytes, which resize reaches without writing data; 5 is the length
    // of the word written, so vn2 holds exactly those five bytes.
    for (const Case& c : {Case{"vn2", 5, "不完整"}, Case{"zt.dat", qint64(8) << 30, "文件太大"}}) {
        // Both files are removed and the reports cleared, so each case starts with only its own
        // bad file and counts only its own report.
        QFile::remove(m_dir.file("zt.dat"));
        QFile::remove(m_dir.file("vn2"));
        m_reports.clear();
        // Opening the file for writing below truncates it, so whatever this save left under that
        // name is replaced by the short record.
        if (QLatin1String(c.file) == QLatin1String("vn2"))
            localStore().saveLastLogin({"sa", "server", 1});
        QFile unreadable(m_dir.file(c.file));
        ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
        unreadable.write("short");
        ASSERT_TRUE(unreadable.resize(c.size));
        unreadable.close();
        auto window = openWindow();
        // Exactly one report per start, carrying the file's full path and the reason text.
        ASSERT_EQ(m_reports.size(), 1u) << c.file;
        EXPECT_TRUE(m_reports[0].contains(m_dir.file(c.file))) << m_reports[0].toStdString();
        EXPECT_TRUE(m_reports[0].contains(QString::fromUtf8(c.reason))) << m_reports[0].toStdString();
        EXPECT_TRUE(window->isVisible());
        // The restoring stopped at the file: the settings were not taken.
        EXPECT_EQ(window->userNameEdit->text(), "") << c.file;
        EXPECT_EQ(window->familyComboBox->currentIndex(), -1) << c.file;
    }
}

TEST_F(AccountSetWindowTest, LeavingAFieldCachesItsTextAsTypedAndRestoresItsColour) {
    auto window = openWindow();
    struct Case {
        QLineEdit* edit;
        // A pointer to a member of CachedInputs lets one loop check each edit against its own
        // cached field.
        QString AccountSetWindow::CachedInputs::*field;
        QString typed;
    };
    const Case cases[] = {{window->serverEdit, &AccountSetWindow::CachedInputs::server, "  server  "},
                          {window->userNameEdit, &AccountSetWindow::CachedInputs::userName, " sa"},
                          {window->passwordEdit, &AccountSetWindow::CachedInputs::dbPassword, "pw  "}};
    for (const Case& c : cases) {
        QTest::mouseClick(c.edit, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), c.edit);
        EXPECT_EQ(base(c.edit), kAqua) << c.edit->objectName().toStdString();
        // The typed text keeps its leading and trailing spaces, and the cache must hold it
        // unchanged.
        QTest::keyClicks(c.edit, c.typed);
        EXPECT_EQ(window->cachedInputs().*c.field, "") << "cached only on leaving";
        // Moving the focus to the family list is what makes the edit count as left and write its
        // cache.
        window->familyComboBox->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(window->cachedInputs().*c.field, c.typed) << c.edit->objectName().toStdString();
        EXPECT_EQ(base(c.edit), windowColour());
    }
}

TEST_F(AccountSetWindowTest, AFieldIsLeftWhenTheFocusMovesOnRightAfterAModalBox) {
    auto window = openWindow();
    QTest::mouseClick(window->passwordEdit, Qt::LeftButton);
    QTest::keyClicks(window->passwordEdit, "typed");
    // A modal box takes the focus for a while; the handler that showed it then sends the focus to
    // another field at once, before this window is active again.
    QDialog box;
    // Gives the dialog a focusable child, so it can take the focus while it runs.
    new QPushButton(QStringLiteral("确定"), &box);
    // Runs inside exec's loop, with box as context so it is dropped if the dialog goes first; it
    // accepts once the dialog is active, which ends exec.
    QTimer::singleShot(0, &box, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        box.accept();
    });
    box.exec();
    window->serverEdit->setFocus();
    window->activateWindow(); // the window manager's part on a desktop
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Although the window was inactive when the focus moved, the password field still counts as
    // left: its text is cached, its colour restored, and the server field shows the focus colour.
    EXPECT_EQ(window->cachedInputs().dbPassword, "typed");
    EXPECT_EQ(base(window->passwordEdit), windowColour());
    EXPECT_EQ(base(window->serverEdit), kAqua);
}

TEST_F(AccountSetWindowTest, EnterMovesThroughTheFieldsAndInThePasswordStartsTheLogin) {
    auto window = openWindow();
    ASSERT_EQ(QApplication::focusWidget(), window->familyComboBox);
    // Return on the family list with nothing chosen only moves on; the index stays -1.
    QTest::keyClick(window->familyComboBox, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), window->serverEdit) << "from no selection too";
    EXPECT_EQ(window->familyComboBox->currentIndex(), -1);
    // Enter with Shift and Return with Control move on just like plain Return.
    QTest::keyClick(window->serverEdit, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->userNameEdit);
    QTest::keyClick(window->userNameEdit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->passwordEdit);
    QTest::keyClick(window->passwordEdit, Qt::Key_Return);
    // The login's first check: no family chosen, so its message and the focus on the family list.
    EXPECT_EQ(m_recorder.texts(), std::vector<QString>{"请先选择软件名称！"});
    // The failed check sends the focus back to the family list.
    EXPECT_EQ(QApplication::focusWidget(), window->familyComboBox);
}

TEST_F(AccountSetWindowTest, ChoosingAFamilyChangesThePageAndTheIndexOnlyOnLeaving) {
    auto window = openWindow();
    // Each Down selects the next family and switches the page at once: index 0 shows page 1, index
    // 1 shows page 2.
    QTest::keyClick(window->familyComboBox, Qt::Key_Down);
    EXPECT_EQ(window->familyComboBox->currentIndex(), 0);
    EXPECT_EQ(window->productNamePages->currentIndex(), 1);
    QTest::keyClick(window->familyComboBox, Qt::Key_Down);
    EXPECT_EQ(window->productNamePages->currentIndex(), 2);
    EXPECT_EQ(window->cachedInputs().familyIndex, -1);
    EXPECT_TRUE(window->noteMarkLabel->isHidden()) << "the note hidden at show stays hidden";
    // Return leaves the list, and only then is the index cached.
    QTest::keyClick(window->familyComboBox, Qt::Key_Return);
    EXPECT_EQ(window->cachedInputs().familyIndex, 1);
}

TEST_F(AccountSetWindowTest, EscClosesTheWindow) {
    auto window = openWindow();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AccountSetWindowTest, EscWithTheFamilyListDroppedDownClosesOnlyTheList) {
    auto window = openWindow();
    window->familyComboBox->showPopup();
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    // With the list dropped down, the key goes to whatever holds the focus, and only the list
    // closes.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(window->isVisible());
    // gui::terminated stays false, so Esc on the list did not end the tool.
    EXPECT_FALSE(gui::terminated());
    // The focus returns to the family list only after the popup closes, so the test waits for it
    // before the second Esc.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window->familyComboBox; }));
    QTest::keyClick(window->familyComboBox, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "the next Esc reaches the window";
}

TEST_F(AccountSetWindowTest, EnterOnAFocusedButtonPressesIt) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A fresh window each round, since pressing the exit button hides the previous one.
        auto window = openWindow();
        window->loginButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->loginButton, key);
        // The login's first check answers: no family chosen.
        EXPECT_EQ(m_recorder.texts().size(), 1u) << key;
        EXPECT_TRUE(window->isVisible());
        window->exitButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->exitButton, key);
        EXPECT_FALSE(window->isVisible()) << key;
        // Clearing the recorder lets the next round count only its own message.
        m_recorder.clear();
    }
}

// Ink of a label on its background, as a grid of booleans.
std::vector<std::vector<bool>> ink(QWidget* label) {
    // A pixel counts as ink when it differs in any way from the label's background colour, so
    // antialiased edges count too.
    const QImage image = label->grab().toImage();
    const QRgb background = label->palette().color(label->backgroundRole()).rgb();
    std::vector<std::vector<bool>> result(static_cast<std::size_t>(image.height()),
                                          std::vector<bool>(static_cast<std::size_t>(image.width())));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            result[y][x] = image.pixel(x, y) != background;
    return result;
}

TEST_F(AccountSetWindowTest, NoteLabelsAreBoldAlsoInABitmapFontWithoutABoldFace) {
    localStore().saveLastLogin({"sa", "server", 0}); // a family, so that the note is shown
    auto window = openWindow();
    // A font with a real bold face draws its own strokes, which the pixel rule below does not
    // describe.
    if (!gui::ToolLabel::lacksBoldFace(window->familyLabel->font()))
        GTEST_SKIP() << "the tool's font has a bold face of its own here";
    for (QLabel* bold : {window->familyLabel, window->noteMarkLabel}) {
        const std::string name = bold->objectName().toStdString();
        ASSERT_TRUE(bold->isVisible()) << name;
        QLabel regular(bold->text(), window.get());
        regular.setFont(gui::toolFont());
        regular.adjustSize();
        const auto plain = ink(&regular);
        const auto drawn = ink(bold);
        // The bold text is the plain text drawn twice, the second copy one pixel to the right,
        // which widens the label by exactly one pixel. Trace: a plain row 0110 becomes 01110.
        ASSERT_EQ(bold->width(), regular.width() + 1) << name;
        ASSERT_EQ(drawn.size(), plain.size()) << name;
        // The text again one pixel to the right: a pixel is inked where it or its left neighbour is.
        for (std::size_t y = 0; y < plain.size(); ++y)
            for (std::size_t x = 0; x < drawn[y].size(); ++x) {
                const bool expected = (x < plain[y].size() && plain[y][x]) ||
                                      (x > 0 && x - 1 < plain[y].size() && plain[y][x - 1]);
                ASSERT_EQ(drawn[y][x], expected) << name << " at " << x << "," << y;
            }
    }
}

TEST_F(AccountSetWindowTest, SpeedButtonHintsUseTheToolFont) {
    auto window = openWindow();
    window->hideOneButton->setEnabled(true); // as the connected state has it
    const QPoint inside = window->hideOneButton->rect().center();
    // A ToolTip help event at the button's centre, with its global position, makes the button show
    // its hint as hovering would.
    QHelpEvent hover(QEvent::ToolTip, inside, window->hideOneButton->mapToGlobal(inside));
    QApplication::sendEvent(window->hideOneButton, &hover);
    QWidget* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Qt shows a tooltip as a top-level window of its internal class QTipLabel; the test polls
        // until one is visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        return tip != nullptr;
    }));
    EXPECT_EQ(static_cast<QLabel*>(tip)->text(), "隐藏");
    const QFontInfo used(tip->font());
    const QFontInfo tool(gui::toolFont());
    EXPECT_EQ(used.family(), tool.family());
    EXPECT_EQ(used.pixelSize(), tool.pixelSize());
    // Hidden so the hint does not linger into the next test.
    tip->hide();
}

TEST_F(AccountSetWindowTest, OpensCentredOnTheScreenFrameIncluded) {
    auto window = openWindow();
    // A frame geometry equal to the client geometry would mean no frame has been reported yet,
    // which would make the centring check meaningless.
    ASSERT_NE(window->frameGeometry(), window->geometry()) << "the frame is known";
    EXPECT_EQ(window->frameGeometry().topLeft(), screenCentredFrameTopLeft(*window));
}

TEST_F(AccountSetWindowTest, TheWindowOpensNotConnected) {
    auto window = openWindow();
    // Before any login, the controls for logging in work, while the grids and the move buttons
    // stay disabled.
    const std::vector<QWidget*> inputs = {window->familyComboBox, window->serverEdit, window->userNameEdit,
                                          window->passwordEdit, window->loginButton};
    const std::vector<QWidget*> lists = {window->currentSetsGrid, window->hiddenSetsGrid,
                                         window->hideOneButton,   window->restoreOneButton,
                                         window->hideAllButton,   window->restoreAllButton};
    for (QWidget* w : inputs)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : lists)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(window->exitButton->isEnabled());
    EXPECT_TRUE(window->setPasswordAction->isEnabled());
    EXPECT_TRUE(window->exitAction->isEnabled());
}

TEST_F(AccountSetWindowTest, LayoutAndGridsAreAsDesigned) {
    auto window = openWindow();
    EXPECT_EQ(window->windowTitle(), "帐套工具");
    // The client area is 558 by 342; the two columns, 207 and 345 wide at x 0 and 210, span its
    // width.
    EXPECT_EQ(window->centralWidget()->size(), QSize(558, 342));
    const QWidget& clientArea = *window->centralWidget();
    expectPlaced(clientArea, {{"leftColumnFrame", "QFrame", {0, 0, 207, 340}},
                              {"serverImage", "QLabel", {17, 23, 32, 32}},
                              {"familyLabel", "QLabel", {83, 19, 0, 0}},
                              {"familyComboBox", "QComboBox", {59, 33, 127, 20}},
                              {"noteMarkLabel", "QLabel", {15, 73, 0, 0}},
                              {"noteLabel", "QLabel", {55, 73, 0, 0}},
                              {"productNamePages", "QStackedWidget", {38, 94, 153, 73}},
                              {"firstFamilyProduct1Label", "QLabel", {8, 5, 0, 0}},
                              {"firstFamilyProduct2Label", "QLabel", {8, 25, 0, 0}},
                              {"firstFamilyProduct3Label", "QLabel", {8, 45, 0, 0}},
                              {"secondFamilyProduct1Label", "QLabel", {8, 5, 0, 0}},
                              {"secondFamilyProduct2Label", "QLabel", {8, 25, 0, 0}},
                              {"secondFamilyProduct3Label", "QLabel", {8, 45, 0, 0}},
                              {"loginHeadingLabel", "QLabel", {11, 181, 0, 0}},
                              {"serverCaptionTopLabel", "QLabel", {13, 208, 0, 0}},
                              {"serverCaptionBottomLabel", "QLabel", {7, 224, 0, 0}},
                              {"serverEdit", "QLineEdit", {59, 210, 127, 21}},
                              {"userNameLabel", "QLabel", {13, 246, 0, 0}},
                              {"userNameEdit", "QLineEdit", {59, 241, 127, 21}},
                              {"passwordLabel", "QLabel", {20, 275, 0, 0}},
                              {"passwordEdit", "QLineEdit", {59, 272, 127, 21}},
                              {"loginButton", "QPushButton", {53, 305, 61, 25}},
                              {"exitButton", "QPushButton", {124, 305, 61, 25}},
                              {"accountSetsPanel", "QFrame", {210, 0, 345, 340}}});
    // Placed from the panel's outer corner, as every child is.
    expectPlaced(*window->moveButtonsPanel, {{"hideOneButton", "QToolButton", {61, 2, 30, 30}},
                                             {"restoreOneButton", "QToolButton", {111, 2, 30, 30}},
                                             {"hideAllButton", "QToolButton", {187, 2, 30, 30}},
                                             {"restoreAllButton", "QToolButton", {236, 2, 30, 30}}});
    EXPECT_EQ(window->currentSetsGroupBox->height(), 144);
    EXPECT_EQ(window->hiddenSetsGroupBox->height(), 148);
    EXPECT_EQ(window->moveButtonsPanel->height(), 38);
    // A server password may be as long as SQL Server allows.
    EXPECT_EQ(window->passwordEdit->maxLength(), 128);
    EXPECT_EQ(window->passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window->hideAllButton->toolTip(), "隐藏全部");
    struct GridCase {
        AccountGrid* grid;
        int width1;
    };
    for (const GridCase& g :
         {GridCase{window->currentSetsGrid, 129}, GridCase{window->hiddenSetsGrid, 131}}) {
        // The ten rows include heading row 0, whose cells hold the column captions; cell and
        // cellAlignment take the column first.
        EXPECT_EQ(g.grid->colCount(), 3);
        EXPECT_EQ(g.grid->rowCount(), 10);
        EXPECT_EQ(g.grid->defaultRowHeight(), 17);
        EXPECT_EQ(g.grid->options(), StringGrid::FixedVerticalLine | StringGrid::FixedHorizontalLine |
                                         StringGrid::VerticalLine | StringGrid::HorizontalLine |
                                         StringGrid::ColumnSizing | StringGrid::RowSelect);
        EXPECT_EQ(g.grid->colWidth(0), 30);
        // Only the name column differs between the two grids: 129 against 131.
        EXPECT_EQ(g.grid->colWidth(1), g.width1);
        EXPECT_EQ(g.grid->colWidth(2), 146);
        EXPECT_EQ(g.grid->cell(0, 0), "编号");
        EXPECT_EQ(g.grid->cell(1, 0), "帐套名称");
        EXPECT_EQ(g.grid->cell(2, 0), "数据库名称");
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(g.grid->cellAlignment(col, 0) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    // Tab from the family list goes to the buttons; the edits follow in their own order.
    window->familyComboBox->setFocus();
    // After the password field, the tab order wraps back to the family list.
    const std::vector<QWidget*> order = {window->loginButton,  window->exitButton,   window->serverEdit,
                                         window->userNameEdit, window->passwordEdit, window->familyComboBox};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(AccountSetWindowTest, SoftwarePasswordMenuOpensTheChangeDialog) {
    auto window = openWindow();
    QString opened;
    QObject context;
    // The callback runs inside the dialog's modal loop, records the class of the modal window and
    // closes it; if no dialog opened, it finds nothing and opened stays empty. The context object
    // drops the callback if the test ends before it fires.
    QTimer::singleShot(0, &context, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->metaObject()->className();
            modal->close();
        }
    });
    // trigger runs the action's handler at once and returns only after the dialog's loop has
    // ended, so opened is already set for the check.
    window->setPasswordAction->trigger();
    EXPECT_EQ(opened, "ChangePasswordDialog");
}

} // namespace
