// The window on its own, without a server: what it restores and caches, its keys, its layout.
#include "tests/login_server/ToolWindow.h"

#include "common/t_comm.h"
#include "controls/New_grid.h"
#include "forms/ChangePassword/ChangePassword.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "platform/Label.h"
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

class LoginServerFmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        AppDir = Dir.path();
        platform::setErrorReport([this](const QString& Text) { Reports.push_back(Text); });
    }
    void TearDown() override { platform::setErrorReport(nullptr); }

    // Shows the window as start-up does and waits until it has the keyboard.
    std::unique_ptr<ToolWindow> Open() {
        auto Fm = std::make_unique<ToolWindow>();
        Fm->show();
        Fm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
        return Fm;
    }

    QColor Base(const QLineEdit* Edit) const { return Edit->palette().color(QPalette::Base); }
    QColor WindowColour() const { return QApplication::palette().color(QPalette::Base); }

    TempAppDir Dir;
    std::vector<QString> Reports;
    SuperMsgRecorder Recorder; // the login's messages, when a key starts it
};

TEST_F(LoginServerFmTest, NoFilesRestoreEmptyFieldsAndNoFamily) {
    auto Fm = Open();
    EXPECT_EQ(Fm->Edit1->text(), "");
    EXPECT_EQ(Fm->Edit2->text(), "");
    EXPECT_EQ(Fm->UserName_Edit->text(), "");
    EXPECT_EQ(Fm->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(Fm->Cached().SoftIndex, -1);
    EXPECT_TRUE(Fm->Label5->isHidden());
    EXPECT_TRUE(Fm->Label6->isHidden());
    EXPECT_EQ(Fm->Notebook1->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(LoginServerFmTest, StoredValuesAreRestoredAndOutOfRangeFamiliesCountAsNone) {
    struct Case {
        std::int32_t Stored;
        std::int32_t Shown;
    };
    for (const Case& C : {Case{0, 0}, Case{1, 1}, Case{-1, -1}, Case{5, -1}, Case{-7, -1}}) {
        SaveServerSettings("张三", "db-server\\SQL2000", C.Stored);
        WritePassword("sa", "pw 1");
        auto Fm = Open();
        EXPECT_EQ(Fm->UserName_Edit->text(), "张三") << C.Stored;
        EXPECT_EQ(Fm->Cached().UserName, "张三");
        EXPECT_EQ(Fm->Edit2->text(), "db-server\\SQL2000");
        EXPECT_EQ(Fm->Cached().Server, "db-server\\SQL2000");
        EXPECT_EQ(Fm->Edit1->text(), "pw 1");
        EXPECT_EQ(Fm->Cached().DbPassword, "pw 1");
        EXPECT_EQ(Fm->Cached().SoftIndex, C.Shown) << C.Stored;
        EXPECT_EQ(Fm->ComboBox1->currentIndex(), C.Shown) << C.Stored;
        EXPECT_EQ(Fm->Notebook1->currentIndex(), C.Shown + 1) << C.Stored;
        EXPECT_EQ(Fm->Label5->isHidden(), C.Shown == -1) << C.Stored;
        EXPECT_EQ(Fm->Label6->isHidden(), C.Shown == -1) << C.Stored;
    }
}

TEST_F(LoginServerFmTest, UnreadablePasswordFileIsReportedAndTheWindowStillOpens) {
    SaveServerSettings("sa", "server", 1);
    QFile Short(Dir.file("vn2"));
    ASSERT_TRUE(Short.open(QIODevice::WriteOnly));
    Short.write("short");
    Short.close();
    auto Fm = Open();
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_TRUE(Reports[0].contains("vn2")) << Reports[0].toStdString();
    EXPECT_TRUE(Fm->isVisible());
    // The restoring stopped at the password: the settings were not read.
    EXPECT_EQ(Fm->UserName_Edit->text(), "");
    EXPECT_EQ(Fm->ComboBox1->currentIndex(), -1);
}

TEST_F(LoginServerFmTest, LeavingAFieldCachesItsTextAsTypedAndRestoresItsColour) {
    auto Fm = Open();
    struct Case {
        QLineEdit* Edit;
        QString TLoginServerFm::CachedInputs::*Field;
        QString Typed;
    };
    const Case Cases[] = {{Fm->Edit2, &TLoginServerFm::CachedInputs::Server, "  server  "},
                          {Fm->UserName_Edit, &TLoginServerFm::CachedInputs::UserName, " sa"},
                          {Fm->Edit1, &TLoginServerFm::CachedInputs::DbPassword, "pw  "}};
    for (const Case& C : Cases) {
        QTest::mouseClick(C.Edit, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), C.Edit);
        EXPECT_EQ(Base(C.Edit), Aqua) << C.Edit->objectName().toStdString();
        QTest::keyClicks(C.Edit, C.Typed);
        EXPECT_EQ(Fm->Cached().*C.Field, "") << "cached only on leaving";
        Fm->ComboBox1->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Fm->Cached().*C.Field, C.Typed) << C.Edit->objectName().toStdString();
        EXPECT_EQ(Base(C.Edit), WindowColour());
    }
}

TEST_F(LoginServerFmTest, AFieldIsLeftWhenTheFocusMovesOnRightAfterAModalBox) {
    auto Fm = Open();
    QTest::mouseClick(Fm->Edit1, Qt::LeftButton);
    QTest::keyClicks(Fm->Edit1, "typed");
    // A modal box takes the focus for a while; the handler that showed it then sends the focus to
    // another field at once, before this window is active again.
    QDialog Box;
    new QPushButton(QStringLiteral("确定"), &Box);
    QTimer::singleShot(0, &Box, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Box));
        Box.accept();
    });
    Box.exec();
    Fm->Edit2->setFocus();
    Fm->activateWindow(); // the window manager's part on a desktop
    EXPECT_TRUE(QTest::qWaitForWindowActive(Fm.get()));
    EXPECT_EQ(Fm->Cached().DbPassword, "typed");
    EXPECT_EQ(Base(Fm->Edit1), WindowColour());
    EXPECT_EQ(Base(Fm->Edit2), Aqua);
}

TEST_F(LoginServerFmTest, EnterMovesThroughTheFieldsAndInThePasswordStartsTheLogin) {
    auto Fm = Open();
    ASSERT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
    QTest::keyClick(Fm->ComboBox1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), Fm->Edit2) << "from no selection too";
    EXPECT_EQ(Fm->ComboBox1->currentIndex(), -1);
    QTest::keyClick(Fm->Edit2, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Fm->UserName_Edit);
    QTest::keyClick(Fm->UserName_Edit, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Fm->Edit1);
    QTest::keyClick(Fm->Edit1, Qt::Key_Return);
    // The login's first check: no family chosen, so its message and the focus on the family list.
    EXPECT_EQ(Recorder.texts(), std::vector<QString>{"请先选择软件名称！"});
    EXPECT_EQ(QApplication::focusWidget(), Fm->ComboBox1);
}

TEST_F(LoginServerFmTest, ChoosingAFamilyChangesThePageAndTheIndexOnlyOnLeaving) {
    auto Fm = Open();
    QTest::keyClick(Fm->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(Fm->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(Fm->Notebook1->currentIndex(), 1);
    QTest::keyClick(Fm->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(Fm->Notebook1->currentIndex(), 2);
    EXPECT_EQ(Fm->Cached().SoftIndex, -1);
    EXPECT_TRUE(Fm->Label5->isHidden()) << "the note hidden at show stays hidden";
    QTest::keyClick(Fm->ComboBox1, Qt::Key_Return);
    EXPECT_EQ(Fm->Cached().SoftIndex, 1);
}

TEST_F(LoginServerFmTest, EscClosesTheWindow) {
    auto Fm = Open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Fm->isVisible());
}

TEST_F(LoginServerFmTest, EscWithTheFamilyListDroppedDownClosesOnlyTheList) {
    auto Fm = Open();
    Fm->ComboBox1->showPopup();
    QWidget* List = QApplication::activePopupWidget();
    ASSERT_NE(List, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(List->isVisible());
    EXPECT_TRUE(Fm->isVisible());
    EXPECT_FALSE(platform::terminated());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == Fm->ComboBox1; }));
    QTest::keyClick(Fm->ComboBox1, Qt::Key_Escape);
    EXPECT_FALSE(Fm->isVisible()) << "the next Esc reaches the window";
}

TEST_F(LoginServerFmTest, EnterOnAFocusedButtonPressesIt) {
    for (Qt::Key Key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto Fm = Open();
        Fm->BitBtn1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Fm->BitBtn1, Key);
        // The login's first check answers: no family chosen.
        EXPECT_EQ(Recorder.texts().size(), 1u) << Key;
        EXPECT_TRUE(Fm->isVisible());
        Fm->BitBtn2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Fm->BitBtn2, Key);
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

TEST_F(LoginServerFmTest, NoteLabelsAreBoldAlsoInABitmapFontWithoutABoldFace) {
    SaveServerSettings("sa", "server", 0); // a family, so that the note is shown
    auto Fm = Open();
    if (!platform::Label::lacksBoldFace(Fm->Label4->font()))
        GTEST_SKIP() << "the tool's font has a bold face of its own here";
    for (QLabel* Bold : {Fm->Label4, Fm->Label5}) {
        const std::string Name = Bold->objectName().toStdString();
        ASSERT_TRUE(Bold->isVisible()) << Name;
        QLabel Regular(Bold->text(), Fm.get());
        Regular.setFont(platform::toolFont());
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

TEST_F(LoginServerFmTest, SpeedButtonHintsUseTheToolFont) {
    auto Fm = Open();
    Fm->SpeedButton1->setEnabled(true); // as the connected state has it
    const QPoint Inside = Fm->SpeedButton1->rect().center();
    QHelpEvent Hover(QEvent::ToolTip, Inside, Fm->SpeedButton1->mapToGlobal(Inside));
    QApplication::sendEvent(Fm->SpeedButton1, &Hover);
    QWidget* Tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->inherits("QTipLabel") && W->isVisible())
                Tip = W;
        return Tip != nullptr;
    }));
    EXPECT_EQ(static_cast<QLabel*>(Tip)->text(), "隐藏");
    const QFontInfo Used(Tip->font());
    const QFontInfo Tool(platform::toolFont());
    EXPECT_EQ(Used.family(), Tool.family());
    EXPECT_EQ(Used.pixelSize(), Tool.pixelSize());
    Tip->hide();
}

TEST_F(LoginServerFmTest, OpensCentredOnTheScreenFrameIncluded) {
    auto Fm = Open();
    ASSERT_NE(Fm->frameGeometry(), Fm->geometry()) << "the frame is known";
    EXPECT_EQ(Fm->frameGeometry().topLeft(), screenCentredFrameTopLeft(*Fm));
}

TEST_F(LoginServerFmTest, TheWindowOpensNotConnected) {
    auto Fm = Open();
    const std::vector<QWidget*> Inputs = {Fm->ComboBox1, Fm->Edit2, Fm->UserName_Edit, Fm->Edit1,
                                          Fm->BitBtn1};
    const std::vector<QWidget*> Lists = {Fm->SupGrids1,    Fm->SupGrids2,    Fm->SpeedButton1,
                                         Fm->SpeedButton2, Fm->SpeedButton3, Fm->SpeedButton4};
    for (QWidget* W : Inputs)
        EXPECT_TRUE(W->isEnabled()) << W->objectName().toStdString();
    for (QWidget* W : Lists)
        EXPECT_FALSE(W->isEnabled()) << W->objectName().toStdString();
    EXPECT_TRUE(Fm->BitBtn2->isEnabled());
    EXPECT_TRUE(Fm->N2->isEnabled());
    EXPECT_TRUE(Fm->N3->isEnabled());
}

TEST_F(LoginServerFmTest, LayoutAndGridsAreAsDesigned) {
    auto Fm = Open();
    EXPECT_EQ(Fm->windowTitle(), "帐套工具");
    EXPECT_EQ(Fm->centralWidget()->size(), QSize(558, 342));
    const QWidget& Client = *Fm->centralWidget();
    expectPlaced(Client, {{"Bevel1", "QFrame", {0, 0, 207, 340}},
                          {"Image1", "QLabel", {17, 23, 32, 32}},
                          {"Label4", "QLabel", {83, 19, 0, 0}},
                          {"ComboBox1", "QComboBox", {59, 33, 127, 20}},
                          {"Label5", "QLabel", {15, 73, 0, 0}},
                          {"Label6", "QLabel", {55, 73, 0, 0}},
                          {"Notebook1", "QStackedWidget", {38, 94, 153, 73}},
                          {"Label7", "QLabel", {8, 5, 0, 0}},
                          {"Label8", "QLabel", {8, 25, 0, 0}},
                          {"Label9", "QLabel", {8, 45, 0, 0}},
                          {"Label10", "QLabel", {8, 5, 0, 0}},
                          {"Label11", "QLabel", {8, 25, 0, 0}},
                          {"Label12", "QLabel", {8, 45, 0, 0}},
                          {"Label3", "QLabel", {11, 181, 0, 0}},
                          {"Label13", "QLabel", {13, 208, 0, 0}},
                          {"Label14", "QLabel", {7, 224, 0, 0}},
                          {"Edit2", "QLineEdit", {59, 210, 127, 21}},
                          {"Label1", "QLabel", {13, 246, 0, 0}},
                          {"UserName_Edit", "QLineEdit", {59, 241, 127, 21}},
                          {"Label2", "QLabel", {20, 275, 0, 0}},
                          {"Edit1", "QLineEdit", {59, 272, 127, 21}},
                          {"BitBtn1", "QPushButton", {53, 305, 61, 25}},
                          {"BitBtn2", "QPushButton", {124, 305, 61, 25}},
                          {"Panel2", "QFrame", {210, 0, 345, 340}}});
    // Placed from the panel's outer corner, as every child is.
    expectPlaced(*Fm->Panel3, {{"SpeedButton1", "QToolButton", {61, 2, 30, 30}},
                               {"SpeedButton2", "QToolButton", {111, 2, 30, 30}},
                               {"SpeedButton3", "QToolButton", {187, 2, 30, 30}},
                               {"SpeedButton4", "QToolButton", {236, 2, 30, 30}}});
    EXPECT_EQ(Fm->GroupBox2->height(), 144);
    EXPECT_EQ(Fm->GroupBox1->height(), 148);
    EXPECT_EQ(Fm->Panel3->height(), 38);
    EXPECT_EQ(Fm->Edit1->maxLength(), 10);
    EXPECT_EQ(Fm->Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Fm->SpeedButton3->toolTip(), "隐藏全部");
    struct GridCase {
        TSupGrids* Grid;
        int Width1;
    };
    for (const GridCase& G : {GridCase{Fm->SupGrids1, 129}, GridCase{Fm->SupGrids2, 131}}) {
        EXPECT_EQ(G.Grid->colCount(), 3);
        EXPECT_EQ(G.Grid->rowCount(), 10);
        EXPECT_EQ(G.Grid->defaultRowHeight(), 17);
        EXPECT_EQ(G.Grid->options(), StringAlignGrid::goFixedVertLine | StringAlignGrid::goFixedHorzLine |
                                         StringAlignGrid::goVertLine | StringAlignGrid::goHorzLine |
                                         StringAlignGrid::goColSizing | StringAlignGrid::goRowSelect);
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
    Fm->ComboBox1->setFocus();
    const std::vector<QWidget*> Order = {Fm->BitBtn1,       Fm->BitBtn2, Fm->Edit2,
                                         Fm->UserName_Edit, Fm->Edit1,   Fm->ComboBox1};
    for (QWidget* Next : Order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Next) << Next->objectName().toStdString();
    }
}

TEST_F(LoginServerFmTest, SoftwarePasswordMenuOpensTheChangeDialog) {
    auto Fm = Open();
    QString Opened;
    QObject Context;
    QTimer::singleShot(0, &Context, [&Opened] {
        if (QWidget* Modal = QApplication::activeModalWidget()) {
            Opened = Modal->metaObject()->className();
            Modal->close();
        }
    });
    Fm->N2->trigger();
    EXPECT_EQ(Opened, "TPassword");
}

} // namespace
