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

const QColor Aqua(0, 255, 255);

class AccountSetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        gui::setErrorReport([this](const QString& Text) { Reports.push_back(Text); });
    }
    void TearDown() override { gui::setErrorReport(nullptr); }

    // Shows the window as start-up does and waits until it has the keyboard.
    std::unique_ptr<ToolWindow> Open() {
        auto Fm = std::make_unique<ToolWindow>(Dir.path());
        Fm->show();
        Fm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
        return Fm;
    }

    QColor Base(const QLineEdit* Edit) const { return Edit->palette().color(QPalette::Base); }
    QColor WindowColour() const { return QApplication::palette().color(QPalette::Base); }

    store::LocalStore Store() const { return store::LocalStore(Dir.path()); }
    TempAppDir Dir;
    std::vector<QString> Reports;
    MessageBoxRecorder Recorder; // the login's messages, when a key starts it
};

TEST_F(AccountSetWindowTest, NoFilesRestoreEmptyFieldsAndNoFamily) {
    auto Fm = Open();
    EXPECT_EQ(Fm->passwordEdit->text(), "");
    EXPECT_EQ(Fm->serverEdit->text(), "");
    EXPECT_EQ(Fm->userNameEdit->text(), "");
    EXPECT_EQ(Fm->familyComboBox->currentIndex(), -1);
    EXPECT_EQ(Fm->cachedInputs().familyIndex, -1);
    EXPECT_TRUE(Fm->noteMarkLabel->isHidden());
    EXPECT_TRUE(Fm->noteLabel->isHidden());
    EXPECT_EQ(Fm->productNamePages->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(AccountSetWindowTest, StoredValuesAreRestoredAndOutOfRangeFamiliesCountAsNone) {
    struct Case {
        std::int32_t Stored;
        std::int32_t Shown;
    };
    for (const Case& C : {Case{0, 0}, Case{1, 1}, Case{-1, -1}, Case{5, -1}, Case{-7, -1}}) {
        Store().saveLastLogin({"张三", "db-server\\SQL2000", C.Stored});
        Store().writePassword(store::PasswordFile::Database, "pw 1");
        auto Fm = Open();
        EXPECT_EQ(Fm->userNameEdit->text(), "张三") << C.Stored;
        EXPECT_EQ(Fm->cachedInputs().userName, "张三");
        EXPECT_EQ(Fm->serverEdit->text(), "db-server\\SQL2000");
        EXPECT_EQ(Fm->cachedInputs().server, "db-server\\SQL2000");
        EXPECT_EQ(Fm->passwordEdit->text(), "pw 1");
        EXPECT_EQ(Fm->cachedInputs().dbPassword, "pw 1");
        EXPECT_EQ(Fm->cachedInputs().familyIndex, C.Shown) << C.Stored;
        EXPECT_EQ(Fm->familyComboBox->currentIndex(), C.Shown) << C.Stored;
        EXPECT_EQ(Fm->productNamePages->currentIndex(), C.Shown + 1) << C.Stored;
        EXPECT_EQ(Fm->noteMarkLabel->isHidden(), C.Shown == -1) << C.Stored;
        EXPECT_EQ(Fm->noteLabel->isHidden(), C.Shown == -1) << C.Stored;
    }
}

TEST_F(AccountSetWindowTest, UnreadablePasswordFileIsReportedAndTheWindowStillOpens) {
    Store().saveLastLogin({"sa", "server", 1});
    QFile Short(Dir.file("vn2"));
    ASSERT_TRUE(Short.open(QIODevice::WriteOnly));
    Short.write("short");
    Short.close();
    auto Fm = Open();
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_TRUE(Reports[0].contains("vn2")) << Reports[0].toStdString();
    EXPECT_TRUE(Fm->isVisible());
    // The restoring stopped at the password: the settings were not read.
    EXPECT_EQ(Fm->userNameEdit->text(), "");
    EXPECT_EQ(Fm->familyComboBox->currentIndex(), -1);
}

TEST_F(AccountSetWindowTest, LeavingAFieldCachesItsTextAsTypedAndRestoresItsColour) {
    auto Fm = Open();
    struct Case {
        QLineEdit* Edit;
        QString AccountSetWindow::CachedInputs::*Field;
        QString Typed;
    };
    const Case Cases[] = {{Fm->serverEdit, &AccountSetWindow::CachedInputs::server, "  server  "},
                          {Fm->userNameEdit, &AccountSetWindow::CachedInputs::userName, " sa"},
                          {Fm->passwordEdit, &AccountSetWindow::CachedInputs::dbPassword, "pw  "}};
    for (const Case& C : Cases) {
        QTest::mouseClick(C.Edit, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), C.Edit);
        EXPECT_EQ(Base(C.Edit), Aqua) << C.Edit->objectName().toStdString();
        QTest::keyClicks(C.Edit, C.Typed);
        EXPECT_EQ(Fm->cachedInputs().*C.Field, "") << "cached only on leaving";
        Fm->familyComboBox->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Fm->cachedInputs().*C.Field, C.Typed) << C.Edit->objectName().toStdString();
        EXPECT_EQ(Base(C.Edit), WindowColour());
    }
}

TEST_F(AccountSetWindowTest, AFieldIsLeftWhenTheFocusMovesOnRightAfterAModalBox) {
    auto Fm = Open();
    QTest::mouseClick(Fm->passwordEdit, Qt::LeftButton);
    QTest::keyClicks(Fm->passwordEdit, "typed");
    // A modal box takes the focus for a while; the handler that showed it then sends the focus to
    // another field at once, before this window is active again.
    QDialog Box;
    new QPushButton(QStringLiteral("确定"), &Box);
    QTimer::singleShot(0, &Box, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Box));
        Box.accept();
    });
    Box.exec();
    Fm->serverEdit->setFocus();
    Fm->activateWindow(); // the window manager's part on a desktop
    EXPECT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
    EXPECT_EQ(Fm->cachedInputs().dbPassword, "typed");
    EXPECT_EQ(Base(Fm->passwordEdit), WindowColour());
    EXPECT_EQ(Base(Fm->serverEdit), Aqua);
}

TEST_F(AccountSetWindowTest, EnterMovesThroughTheFieldsAndInThePasswordStartsTheLogin) {
    auto Fm = Open();
    ASSERT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
    QTest::keyClick(Fm->familyComboBox, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Fm->serverEdit) << "from no selection too";
    EXPECT_EQ(Fm->familyComboBox->currentIndex(), -1);
    QTest::keyClick(Fm->serverEdit, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Fm->userNameEdit);
    QTest::keyClick(Fm->userNameEdit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Fm->passwordEdit);
    QTest::keyClick(Fm->passwordEdit, Qt::Key_Return);
    // The login's first check: no family chosen, so its message and the focus on the family list.
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{"请先选择软件名称！"});
    EXPECT_EQ(QApplication::focusWidget(), Fm->familyComboBox);
}

TEST_F(AccountSetWindowTest, ChoosingAFamilyChangesThePageAndTheIndexOnlyOnLeaving) {
    auto Fm = Open();
    QTest::keyClick(Fm->familyComboBox, Qt::Key_Down);
    EXPECT_EQ(Fm->familyComboBox->currentIndex(), 0);
    EXPECT_EQ(Fm->productNamePages->currentIndex(), 1);
    QTest::keyClick(Fm->familyComboBox, Qt::Key_Down);
    EXPECT_EQ(Fm->productNamePages->currentIndex(), 2);
    EXPECT_EQ(Fm->cachedInputs().familyIndex, -1);
    EXPECT_TRUE(Fm->noteMarkLabel->isHidden()) << "the note hidden at show stays hidden";
    QTest::keyClick(Fm->familyComboBox, Qt::Key_Return);
    EXPECT_EQ(Fm->cachedInputs().familyIndex, 1);
}

TEST_F(AccountSetWindowTest, EscClosesTheWindow) {
    auto Fm = Open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Fm->isVisible());
}

TEST_F(AccountSetWindowTest, EscWithTheFamilyListDroppedDownClosesOnlyTheList) {
    auto Fm = Open();
    Fm->familyComboBox->showPopup();
    QWidget* List = QApplication::activePopupWidget();
    ASSERT_NE(List, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(List->isVisible());
    EXPECT_TRUE(Fm->isVisible());
    EXPECT_FALSE(gui::terminated());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Fm->familyComboBox; }));
    QTest::keyClick(Fm->familyComboBox, Qt::Key_Escape);
    EXPECT_FALSE(Fm->isVisible()) << "the next Esc reaches the window";
}

TEST_F(AccountSetWindowTest, EnterOnAFocusedButtonPressesIt) {
    for (Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto Fm = Open();
        Fm->loginButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Fm->loginButton, Key);
        // The login's first check answers: no family chosen.
        EXPECT_EQ(Recorder.texts().size(), 1u) << Key;
        EXPECT_TRUE(Fm->isVisible());
        Fm->exitButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Fm->exitButton, Key);
        EXPECT_FALSE(Fm->isVisible()) << Key;
        Recorder.clear();
    }
}

// Ink of a label on its background, as a grid of booleans.
std::vector<std::vector<bool>> Ink(QWidget* Label) {
    const QImage Image = Label->grab().toImage();
    const QRgb Background = Label->palette().color(Label->backgroundRole()).rgb();
    std::vector<std::vector<bool>> Result(static_cast<std::size_t>(Image.height()),
                                          std::vector<bool>(static_cast<std::size_t>(Image.width())));
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            Result[y][x] = Image.pixel(x, y) != Background;
    return Result;
}

TEST_F(AccountSetWindowTest, NoteLabelsAreBoldAlsoInABitmapFontWithoutABoldFace) {
    Store().saveLastLogin({"sa", "server", 0}); // a family, so that the note is shown
    auto Fm = Open();
    if (!gui::ToolLabel::lacksBoldFace(Fm->familyLabel->font()))
        GTEST_SKIP() << "the tool's font has a bold face of its own here";
    for (QLabel* Bold : {Fm->familyLabel, Fm->noteMarkLabel}) {
        const std::string Name = Bold->objectName().toStdString();
        ASSERT_TRUE(Bold->isVisible()) << Name;
        QLabel Regular(Bold->text(), Fm.get());
        Regular.setFont(gui::toolFont());
        Regular.adjustSize();
        const auto Plain = Ink(&Regular);
        const auto Drawn = Ink(Bold);
        ASSERT_EQ(Bold->width(), Regular.width() + 1) << Name;
        ASSERT_EQ(Drawn.size(), Plain.size()) << Name;
        // The text again one pixel to the right: a pixel is inked where it or its left neighbour is.
        for (std::size_t y = 0; y < Plain.size(); ++y)
            for (std::size_t x = 0; x < Drawn[y].size(); ++x) {
                const bool Expected = (x < Plain[y].size() && Plain[y][x]) ||
                                      (x > 0 && x - 1 < Plain[y].size() && Plain[y][x - 1]);
                ASSERT_EQ(Drawn[y][x], Expected) << Name << " at " << x << "," << y;
            }
    }
}

TEST_F(AccountSetWindowTest, SpeedButtonHintsUseTheToolFont) {
    auto Fm = Open();
    Fm->hideOneButton->setEnabled(true); // as the connected state has it
    const QPoint Inside = Fm->hideOneButton->rect().center();
    QHelpEvent Hover(QEvent::ToolTip, Inside, Fm->hideOneButton->mapToGlobal(Inside));
    QApplication::sendEvent(Fm->hideOneButton, &Hover);
    QWidget* Tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->inherits("QTipLabel") && W->isVisible())
                Tip = W;
        return Tip != nullptr;
    }));
    EXPECT_EQ(static_cast<QLabel*>(Tip)->text(), "隐藏");
    const QFontInfo Used(Tip->font());
    const QFontInfo Tool(gui::toolFont());
    EXPECT_EQ(Used.family(), Tool.family());
    EXPECT_EQ(Used.pixelSize(), Tool.pixelSize());
    Tip->hide();
}

TEST_F(AccountSetWindowTest, OpensCentredOnTheScreenFrameIncluded) {
    auto Fm = Open();
    ASSERT_NE(Fm->frameGeometry(), Fm->geometry()) << "the frame is known";
    EXPECT_EQ(Fm->frameGeometry().topLeft(), screenCentredFrameTopLeft(*Fm));
}

TEST_F(AccountSetWindowTest, TheWindowOpensNotConnected) {
    auto Fm = Open();
    const std::vector<QWidget*> Inputs = {Fm->familyComboBox, Fm->serverEdit, Fm->userNameEdit,
                                          Fm->passwordEdit, Fm->loginButton};
    const std::vector<QWidget*> Lists = {Fm->currentSetsGrid,  Fm->hiddenSetsGrid, Fm->hideOneButton,
                                         Fm->restoreOneButton, Fm->hideAllButton,  Fm->restoreAllButton};
    for (QWidget* W : Inputs)
        EXPECT_TRUE(W->isEnabled()) << W->objectName().toStdString();
    for (QWidget* W : Lists)
        EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
    EXPECT_TRUE(Fm->exitButton->isEnabled());
    EXPECT_TRUE(Fm->setPasswordAction->isEnabled());
    EXPECT_TRUE(Fm->exitAction->isEnabled());
}

TEST_F(AccountSetWindowTest, LayoutAndGridsAreAsDesigned) {
    auto Fm = Open();
    EXPECT_EQ(Fm->windowTitle(), "帐套工具");
    EXPECT_EQ(Fm->centralWidget()->size(), QSize(558, 342));
    const QWidget& clientArea = *Fm->centralWidget();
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
    expectPlaced(*Fm->moveButtonsPanel, {{"hideOneButton", "QToolButton", {61, 2, 30, 30}},
                                         {"restoreOneButton", "QToolButton", {111, 2, 30, 30}},
                                         {"hideAllButton", "QToolButton", {187, 2, 30, 30}},
                                         {"restoreAllButton", "QToolButton", {236, 2, 30, 30}}});
    EXPECT_EQ(Fm->currentSetsGroupBox->height(), 144);
    EXPECT_EQ(Fm->hiddenSetsGroupBox->height(), 148);
    EXPECT_EQ(Fm->moveButtonsPanel->height(), 38);
    EXPECT_EQ(Fm->passwordEdit->maxLength(), 10);
    EXPECT_EQ(Fm->passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Fm->hideAllButton->toolTip(), "隐藏全部");
    struct GridCase {
        AccountGrid* Grid;
        int Width1;
    };
    for (const GridCase& G : {GridCase{Fm->currentSetsGrid, 129}, GridCase{Fm->hiddenSetsGrid, 131}}) {
        EXPECT_EQ(G.Grid->colCount(), 3);
        EXPECT_EQ(G.Grid->rowCount(), 10);
        EXPECT_EQ(G.Grid->defaultRowHeight(), 17);
        EXPECT_EQ(G.Grid->options(), StringGrid::FixedVerticalLine | StringGrid::FixedHorizontalLine |
                                         StringGrid::VerticalLine | StringGrid::HorizontalLine |
                                         StringGrid::ColumnSizing | StringGrid::RowSelect);
        EXPECT_EQ(G.Grid->colWidth(0), 30);
        EXPECT_EQ(G.Grid->colWidth(1), G.Width1);
        EXPECT_EQ(G.Grid->colWidth(2), 146);
        EXPECT_EQ(G.Grid->cell(0, 0), "编号");
        EXPECT_EQ(G.Grid->cell(1, 0), "帐套名称");
        EXPECT_EQ(G.Grid->cell(2, 0), "数据库名称");
        for (int Col = 0; Col < 3; ++Col)
            EXPECT_EQ(G.Grid->cellAlignment(Col, 0) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    // Tab from the family list goes to the buttons; the edits follow in their own order.
    Fm->familyComboBox->setFocus();
    const std::vector<QWidget*> Order = {Fm->loginButton,  Fm->exitButton,   Fm->serverEdit,
                                         Fm->userNameEdit, Fm->passwordEdit, Fm->familyComboBox};
    for (QWidget* Next : Order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
}

TEST_F(AccountSetWindowTest, SoftwarePasswordMenuOpensTheChangeDialog) {
    auto Fm = Open();
    QString Opened;
    QObject Context;
    QTimer::singleShot(0, &Context, [&Opened] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            Opened = Modal->metaObject()->className();
            Modal->close();
        }
    });
    Fm->setPasswordAction->trigger();
    EXPECT_EQ(Opened, "ChangePasswordDialog");
}

} // namespace
