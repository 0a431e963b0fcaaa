#include "gui/windows/PasswordGate.h"

#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"
#include "tests/support/Controls.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/ScreenCentre.h"
#include "tests/support/TempAppDir.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The gate with the controls the tests use, found by their object names.
struct Gate : ::PasswordGate {
    QLineEdit* const Password = control<QLineEdit>(*this, "passwordEdit");
    QPushButton* const okButton = control<QPushButton>(*this, "okButton");
    QPushButton* const exitButton = control<QPushButton>(*this, "exitButton");
};

class PasswordGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gui::resetTerminated();
        gui::setErrorReport([this](const QString& text) { errors.push_back(text); });
        setStoreMessageBox(showMessageBox);
        SoftPassword.clear();
        gate = std::make_unique<Gate>();
        createdAppDir = AppDir;
        AppDir = dir.path(); // the gate's own directory is the test executable's
        gate->show();
        gate->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(gate.get()));
    }
    void TearDown() override {
        gate.reset();
        gui::setErrorReport(nullptr);
        gui::resetTerminated();
        AppDir.clear();
    }

    void enter(const QString& text) {
        gate->Password->clear();
        typeText(gate->Password, text);
        QTest::mouseClick(gate->okButton, Qt::LeftButton);
    }
    bool accepted() const { return !gate->isVisible() && gate->result() == QDialog::Accepted; }
    bool asking() const { return gate->isVisible() && !gui::terminated(); }

    TempAppDir dir;
    MessageBoxRecorder messages;
    std::vector<QString> errors;
    std::unique_ptr<Gate> gate;
    QString createdAppDir;
};

const QString retry = QStringLiteral("密码错误,请重新输入!");
const QString refused = QStringLiteral("密码已输入错误三次，系统将退出!");

} // namespace

TEST_F(PasswordGateTest, CreationSetsAppDirToTheExecutablesDirectory) {
    EXPECT_EQ(createdAppDir, QCoreApplication::applicationDirPath());
    EXPECT_EQ(QApplication::focusWidget(), gate->Password);
    EXPECT_EQ(gate->Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(gate->size(), QSize(347, 83));
}

TEST_F(PasswordGateTest, ControlsAreWhereTheDesignPutsThem) {
    EXPECT_EQ(gate->windowTitle(), QStringLiteral("用户验证"));
    EXPECT_EQ(gate->minimumSize(), gate->maximumSize()) << "a fixed size";
    expectPlaced(*gate, {{"clientPanel", "QFrame", {0, 0, 347, 83}},
                         {"keyImage", "QLabel", {15, 23, 34, 34}},
                         {"promptLabel", "QLabel", {68, 34, 48, 12}},
                         {"passwordEdit", "QLineEdit", {126, 28, 115, 20}},
                         {"okButton", "QPushButton", {267, 12, 75, 25}},
                         {"exitButton", "QPushButton", {267, 46, 75, 25}}});
    EXPECT_EQ(tabOrder(*gate), (std::vector<QString>{"passwordEdit", "okButton", "exitButton"}));
    EXPECT_EQ(control<QLabel>(*gate, "promptLabel")->text(), QStringLiteral("输入密码"));
    EXPECT_EQ(gate->okButton->text(), QStringLiteral("确认"));
    EXPECT_EQ(gate->exitButton->text(), QStringLiteral("退出"));
}

TEST_F(PasswordGateTest, OpensCentredOnTheScreenFrameIncluded) {
    ASSERT_NE(gate->frameGeometry(), gate->geometry()) << "the frame is known";
    EXPECT_EQ(gate->frameGeometry().topLeft(), screenCentredFrameTopLeft(*gate));
}

TEST_F(PasswordGateTest, WithoutAFileOnlyTheEmptyEntryIsAccepted) {
    enter(QStringLiteral(" "));
    EXPECT_TRUE(asking());
    ASSERT_EQ(messages.calls().size(), 1u);
    const auto& call = messages.calls()[0];
    EXPECT_EQ(call.title, QStringLiteral("提示"));
    EXPECT_EQ(call.text, retry);
    EXPECT_EQ(call.buttonSet, QStringLiteral("myok"));
    EXPECT_EQ(call.optionKeys, QString());
    EXPECT_EQ(call.iconKey, QString());
    EXPECT_EQ(gate->Password->text(), QString()) << "emptied for the next try";
    EXPECT_EQ(QApplication::focusWidget(), gate->Password);

    enter(QString());
    EXPECT_TRUE(accepted());
    EXPECT_FALSE(gui::terminated());
}

TEST_F(PasswordGateTest, OnlyTheExactStoredTextMatchesAndTheThirdMissEndsTheProgram) {
    WritePassword(QStringLiteral("user"), QStringLiteral("a?Secret"));
    enter(QStringLiteral("a?secret"));
    enter(QStringLiteral("a😀Secret")); // not in code page 936, so never equal to "a?Secret"
    EXPECT_TRUE(asking());
    EXPECT_EQ(SoftPassword, QStringLiteral("a?Secret"));
    enter(QStringLiteral(" a?Secret"));
    EXPECT_FALSE(gate->isVisible());
    EXPECT_EQ(gate->result(), QDialog::Rejected);
    EXPECT_TRUE(gui::terminated());
    EXPECT_EQ(messages.texts(), (std::vector<QString>{retry, retry, refused}));
    EXPECT_EQ(messages.calls().back().title, QStringLiteral("错误"));
    EXPECT_EQ(messages.calls().back().iconKey, QString());
}

TEST_F(PasswordGateTest, ARightEntryAfterTwoWrongOnesIsAcceptedAndTheFileIsReadAtEveryPress) {
    WritePassword(QStringLiteral("user"), QStringLiteral("one"));
    enter(QStringLiteral("two"));
    WritePassword(QStringLiteral("user"), QStringLiteral("two"));
    enter(QStringLiteral("one"));
    enter(QStringLiteral("two"));
    EXPECT_TRUE(accepted());
    EXPECT_EQ(SoftPassword, QStringLiteral("two"));
}

TEST_F(PasswordGateTest, EnterActsAsOkAndTheFieldTakesTenBytes) {
    WritePassword(QStringLiteral("user"), QStringLiteral("密码密码密"));
    typeText(gate->Password, QStringLiteral("密码密码密码"));
    EXPECT_EQ(gate->Password->text(), QStringLiteral("密码密码密"));
    EXPECT_EQ(gate->Password->displayText(), QStringLiteral("*****"));
    QTest::keyClick(gate->Password, Qt::Key_Return);
    EXPECT_TRUE(accepted());
    EXPECT_TRUE(messages.calls().empty());
}

TEST_F(PasswordGateTest, UnreadableFileGoesToTheErrorReportAndCountsNoTry) {
    QFile f(dir.file(QStringLiteral("vn1")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("short");
    f.close();
    enter(QStringLiteral("x"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("vn1")));
    EXPECT_TRUE(messages.calls().empty());
    EXPECT_EQ(SoftPassword, QString());

    ASSERT_TRUE(QFile::remove(dir.file(QStringLiteral("vn1"))));
    enter(QStringLiteral("x"));
    enter(QStringLiteral("y"));
    EXPECT_TRUE(asking()) << "the unreadable press was not counted";
}

TEST_F(PasswordGateTest, ExitEscAndTheCloseBoxEndTheProgram) {
    const std::function<void(Gate&)> ways[] = {
        [](Gate& g) { QTest::mouseClick(g.exitButton, Qt::LeftButton); },
        [](Gate& g) { QTest::keyClick(g.Password, Qt::Key_Escape); },
        [](Gate& g) { g.close(); },
    };
    for (const auto& way : ways) {
        gui::resetTerminated();
        gate->show();
        way(*gate);
        EXPECT_FALSE(gate->isVisible());
        EXPECT_EQ(gate->result(), QDialog::Rejected);
        EXPECT_TRUE(gui::terminated());
    }
}
