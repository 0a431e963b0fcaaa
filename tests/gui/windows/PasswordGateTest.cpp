/*
 * Drives the password dialog through its real controls, with a temporary application directory as
 * its LocalStore. The tests check layout and centring, the retry message after each wrong entry,
 * program termination on the third wrong entry, and that the stored password is read again on
 * every OK press. A recorder captures message boxes and a vector collects error reports. Both are
 * hooked before the gate is built and unhooked after it is destroyed.
 */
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
    using PasswordGate::PasswordGate;
    // Members initialise after the PasswordGate constructor has run, so the controls already exist
    // when they are looked up by object name.
    QLineEdit* const passwordEdit = control<QLineEdit>(*this, "passwordEdit");
    QPushButton* const okButton = control<QPushButton>(*this, "okButton");
    QPushButton* const exitButton = control<QPushButton>(*this, "exitButton");
};

class PasswordGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Clears any termination flag left by an earlier test, since several tests assert on
        // gui::terminated().
        gui::resetTerminated();
        gui::setErrorReport([this](const QString& text) { m_errors.push_back(text); });
        store::setStoreMessageBox(showMessageBox);
        m_gate = std::make_unique<Gate>(m_store);
        m_gate->show();
        m_gate->activateWindow();
        // Waits for activation so the focus checks and simulated keys reach the gate.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_gate.get()));
    }
    void TearDown() override {
        // The gate goes first, so the store hook and error report stay installed for as long as it
        // exists.
        m_gate.reset();
        store::setStoreMessageBox(nullptr);
        gui::setErrorReport(nullptr);
        gui::resetTerminated();
    }

    void enter(const QString& text) {
        // Cleared first so each entry is judged alone, whatever text the gate left in the field.
        m_gate->passwordEdit->clear();
        typeText(m_gate->passwordEdit, text);
        QTest::mouseClick(m_gate->okButton, Qt::LeftButton);
    }
    bool accepted() const { return !m_gate->isVisible() && m_gate->result() == QDialog::Accepted; }
    // Still asking means the gate is shown and no wrong-entry limit or exit has flagged the
    // program to end.
    bool asking() const { return m_gate->isVisible() && !gui::terminated(); }

    TempAppDir m_dir;
    // Declared after m_dir, so it is built from the temporary directory's path.
    const store::LocalStore m_store{m_dir.path()};
    MessageBoxRecorder m_messages;
    std::vector<QString> m_errors;
    std::unique_ptr<Gate> m_gate;
};

const QString kRetry = QStringLiteral("密码错误,请重新输入!");
const QString kRefused = QStringLiteral("密码已输入错误三次，系统将退出!");

} // namespace

TEST_F(PasswordGateTest, OpensAtItsSizeWithTheFocusInTheMaskedPasswordField) {
    EXPECT_EQ(QApplication::focusWidget(), m_gate->passwordEdit);
    EXPECT_EQ(m_gate->passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(m_gate->size(), QSize(347, 83));
}

TEST_F(PasswordGateTest, ControlsAreWhereTheDesignPutsThem) {
    EXPECT_EQ(m_gate->windowTitle(), QStringLiteral("用户验证"));
    EXPECT_EQ(m_gate->minimumSize(), m_gate->maximumSize()) << "a fixed size";
    expectPlaced(*m_gate, {{"clientPanel", "QFrame", {0, 0, 347, 83}},
                           {"keyImage", "QLabel", {15, 23, 34, 34}},
                           {"promptLabel", "QLabel", {68, 34, 48, 12}},
                           {"passwordEdit", "QLineEdit", {126, 28, 115, 20}},
                           {"okButton", "QPushButton", {267, 12, 75, 25}},
                           {"exitButton", "QPushButton", {267, 46, 75, 25}}});
    EXPECT_EQ(tabOrder(*m_gate), (std::vector<QString>{"passwordEdit", "okButton", "exitButton"}));
    EXPECT_EQ(control<QLabel>(*m_gate, "promptLabel")->text(), QStringLiteral("输入密码"));
    EXPECT_EQ(m_gate->okButton->text(), QStringLiteral("确认"));
    EXPECT_EQ(m_gate->exitButton->text(), QStringLiteral("退出"));
}

TEST_F(PasswordGateTest, OpensCentredOnTheScreenFrameIncluded) {
    ASSERT_NE(m_gate->frameGeometry(), m_gate->geometry()) << "the frame is known";
    EXPECT_EQ(m_gate->frameGeometry().topLeft(), screenCentredFrameTopLeft(*m_gate));
}

TEST_F(PasswordGateTest, WithoutAFileOnlyTheEmptyEntryIsAccepted) {
    // Without a stored password only the empty entry passes, so a single space counts as a miss.
    enter(QStringLiteral(" "));
    EXPECT_TRUE(asking());
    ASSERT_EQ(m_messages.calls().size(), 1u);
    const auto& call = m_messages.calls()[0];
    EXPECT_EQ(call.title, QStringLiteral("提示"));
    EXPECT_EQ(call.text, kRetry);
    EXPECT_EQ(call.buttonSet, QStringLiteral("myok"));
    EXPECT_EQ(call.optionKeys, QString());
    EXPECT_EQ(call.iconKey, QString());
    EXPECT_EQ(m_gate->passwordEdit->text(), QString()) << "emptied for the next try";
    EXPECT_EQ(QApplication::focusWidget(), m_gate->passwordEdit);

    enter(QString());
    EXPECT_TRUE(accepted());
    EXPECT_FALSE(gui::terminated());
}

TEST_F(PasswordGateTest, OnlyTheExactStoredTextMatchesAndTheThirdMissEndsTheProgram) {
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("a?Secret"));
    enter(QStringLiteral("a?secret"));
    enter(QStringLiteral("a😀Secret")); // not in code page 936, so never equal to "a?Secret"
    EXPECT_TRUE(asking());
    EXPECT_EQ(m_gate->acceptedPassword(), QString());
    // The third miss: a case difference, an unencodable character and a leading space each count,
    // so no trimming or case folding takes place.
    enter(QStringLiteral(" a?Secret"));
    EXPECT_FALSE(m_gate->isVisible());
    EXPECT_EQ(m_gate->result(), QDialog::Rejected);
    EXPECT_TRUE(gui::terminated());
    EXPECT_EQ(m_messages.texts(), (std::vector<QString>{kRetry, kRetry, kRefused}));
    EXPECT_EQ(m_messages.calls().back().title, QStringLiteral("错误"));
    EXPECT_EQ(m_messages.calls().back().iconKey, QString());
}

TEST_F(PasswordGateTest, ARightEntryAfterTwoWrongOnesIsAcceptedAndTheFileIsReadAtEveryPress) {
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("one"));
    enter(QStringLiteral("two"));
    // Changed between presses: "one" was right when stored but is now a miss, which shows the file
    // is read on each press. Two misses stay under the limit, so "two" is accepted.
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("two"));
    enter(QStringLiteral("one"));
    enter(QStringLiteral("two"));
    EXPECT_TRUE(accepted());
    EXPECT_EQ(m_gate->acceptedPassword(), QStringLiteral("two"));
}

TEST_F(PasswordGateTest, EnterActsAsOkAndTheFieldTakesTenBytes) {
    m_store.writePassword(store::PasswordFile::Software, QStringLiteral("密码密码密"));
    // Six characters are typed but only five are kept; each takes two bytes in code page 936, so
    // five fill the ten-byte field.
    typeText(m_gate->passwordEdit, QStringLiteral("密码密码密码"));
    EXPECT_EQ(m_gate->passwordEdit->text(), QStringLiteral("密码密码密"));
    EXPECT_EQ(m_gate->passwordEdit->displayText(), QStringLiteral("*****"));
    QTest::keyClick(m_gate->passwordEdit, Qt::Key_Return);
    EXPECT_TRUE(accepted());
    EXPECT_TRUE(m_messages.calls().empty());
}

TEST_F(PasswordGateTest, UnreadableFileGoesToTheErrorReportAndCountsNoTry) {
    // Writes the five bytes "short" to vn1, which the gate is expected to fail to read, with an
    // error report that names the file.
    QFile f(m_dir.file(QStringLiteral("vn1")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("short");
    f.close();
    enter(QStringLiteral("x"));
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("vn1")));
    EXPECT_TRUE(m_messages.calls().empty());
    EXPECT_EQ(m_gate->acceptedPassword(), QString());

    ASSERT_TRUE(QFile::remove(m_dir.file(QStringLiteral("vn1"))));
    enter(QStringLiteral("x"));
    enter(QStringLiteral("y"));
    // Two misses after the file is removed leave the gate open; had the unreadable press counted,
    // the second would have been the third miss and ended the program.
    EXPECT_TRUE(asking()) << "the unreadable press was not counted";
}

TEST_F(PasswordGateTest, ExitEscAndTheCloseBoxEndTheProgram) {
    const std::function<void(Gate&)> ways[] = {
        [](Gate& g) { QTest::mouseClick(g.exitButton, Qt::LeftButton); },
        [](Gate& g) { QTest::keyClick(g.passwordEdit, Qt::Key_Escape); },
        [](Gate& g) { g.close(); },
    };
    for (const auto& way : ways) {
        // Each way hides the gate and sets the flag, so both are reset before trying the next way
        // on the same gate.
        gui::resetTerminated();
        m_gate->show();
        way(*m_gate);
        EXPECT_FALSE(m_gate->isVisible());
        EXPECT_EQ(m_gate->result(), QDialog::Rejected);
        EXPECT_TRUE(gui::terminated());
    }
}
