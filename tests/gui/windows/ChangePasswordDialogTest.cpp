/*
 * Drives the change-password dialog through its real modal loop. Each test queues a zero-delay
 * timer that finds the visible dialog, wraps its controls in Dialog and runs the steps, while
 * showChangePasswordDialog blocks until the dialog closes. The fixture routes the store's message
 * boxes to showMessageBox, which m_messages records, and collects error reports in m_errors. It
 * carries m_passwordInForce from one opening to the next, so chained calls see each other's
 * result. The checks cover layout, centring, refusals, ways of leaving, a sequence of changes, the
 * Enter key and failing stores.
 */
#include "gui/windows/ChangePasswordDialog.h"

#include "core/store/LocalStore.h"
#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"
#include "tests/support/Controls.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/ScreenCentre.h"
#include "tests/support/TempAppDir.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The open dialog and the controls the tests use.
struct Dialog {
    // Must stay the first member: the pointers below are initialised in declaration order from
    // window, and moving it down would make them read an unbound reference.
    ChangePasswordDialog& window;
    // Each pointer is fetched from window once, when a Dialog is built, and is const, so a test
    // reuses the same widget for the whole opening.
    QLineEdit* const oldPasswordEdit = control<QLineEdit>(window, "oldPasswordEdit");
    QLineEdit* const newPasswordEdit = control<QLineEdit>(window, "newPasswordEdit");
    QLineEdit* const repeatPasswordEdit = control<QLineEdit>(window, "repeatPasswordEdit");
    QPushButton* const okButton = control<QPushButton>(window, "okButton");
    QPushButton* const cancelButton = control<QPushButton>(window, "cancelButton");
};

// Returns the first visible ChangePasswordDialog among the top-level widgets, or nullptr when none
// is shown. withDialog uses it to find the dialog and to see whether the steps closed it, and
// stillOpen uses it the same way.
ChangePasswordDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ChangePasswordDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Types into the three fields in the order the dialog's tab order visits them: old, then new, then
// the repeat.
void fill(Dialog& d, const QString& old, const QString& first, const QString& second) {
    typeText(d.oldPasswordEdit, old);
    typeText(d.newPasswordEdit, first);
    typeText(d.repeatPasswordEdit, second);
}

// Each test gets a fresh temporary application directory and a store rooted in it, so nothing
// stored leaks between tests.
class ChangeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked first so no store is pointed at a directory that does not exist.
        ASSERT_TRUE(m_dir.isValid());
        store::setStoreMessageBox(showMessageBox);
        // The lambda captures this, so TearDown must clear the hook before the fixture goes away.
        gui::setErrorReport([this](const QString& text) { m_errors.push_back(text); });
    }
    void TearDown() override {
        // Resetting both hooks keeps a later test from calling into this destroyed fixture's
        // lambda or recorder.
        gui::setErrorReport(nullptr);
        store::setStoreMessageBox(nullptr);
    }

    // Opens the dialog as the menu does, with the store and the password in force, and runs the steps
    // inside its modal loop; the password in force afterwards becomes the fixture's. Whatever the steps
    // leave open is closed, so a failed check cannot hang the test.
    void withDialog(const std::function<void(Dialog&)>& steps) {
        // Stays false if the dialog never opened or an ASSERT in the steps returned early, and the
        // check after the modal call then reports it.
        bool ran = false;
        // A zero-delay timer fires only once an event loop runs, here the dialog's modal loop, so
        // it must be queued before the blocking call below.
        QTimer::singleShot(0, [&] {
            ChangePasswordDialog* d = openDialog();
            if (!d) {
                ADD_FAILURE() << "the dialog did not open";
                return;
            }
            // The window is activated and the wait must succeed before any key or focus check,
            // otherwise typed keys could go elsewhere.
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            Dialog controls{*d};
            steps(controls);
            ran = true;
            // Rejects only when the same dialog is still shown. This leaves alone a dialog the
            // steps already closed, and it unblocks the modal call after a failed check.
            if (openDialog() == d)
                d->reject();
        });
        // Blocks until the dialog closes; its result becomes the password in force that the next
        // withDialog passes in.
        m_passwordInForce = showChangePasswordDialog(m_store, m_passwordInForce);
        EXPECT_TRUE(ran);
    }
    // The password as the store has written it, which can differ from the password in force.
    QString stored() const { return m_store.readPassword(store::PasswordFile::Software); }
    // Compares pointers, so a different dialog being open counts as closed.
    bool stillOpen(const Dialog& d) const { return openDialog() == &d.window; }

    // Declared before m_store, which is built from m_dir.path() and needs the directory to exist
    // first.
    TempAppDir m_dir;
    store::LocalStore m_store{m_dir.path()};
    QString m_passwordInForce;
    MessageBoxRecorder m_messages;
    std::vector<QString> m_errors;
};

// The refusal shown when the old password does not match the one in force.
const QString kWrongOld = QStringLiteral("原软件密码输入错误！");
// The refusal shown when the new password and its repeat differ.
const QString kDiffer = QStringLiteral("密码先后输入不一致！");

} // namespace

// Pins the title, size, each control's class and geometry, the tab order and two captions to fixed
// values.
TEST_F(ChangeDialog, ControlsAreWhereTheDesignPutsThem) {
    withDialog([](Dialog& d) {
        EXPECT_EQ(d.window.windowTitle(), QStringLiteral("软件密码设置"));
        EXPECT_EQ(d.window.size(), QSize(298, 175));
        expectPlaced(d.window, {{"oldPasswordLabel", "QLabel", {32, 29, 60, 12}},
                                {"newPasswordLabel", "QLabel", {32, 61, 60, 12}},
                                {"repeatPasswordLabel", "QLabel", {32, 93, 60, 12}},
                                {"oldPasswordEdit", "QLineEdit", {120, 24, 137, 20}},
                                {"newPasswordEdit", "QLineEdit", {120, 56, 137, 20}},
                                {"repeatPasswordEdit", "QLineEdit", {120, 87, 137, 20}},
                                {"okButton", "QPushButton", {112, 136, 75, 25}},
                                {"cancelButton", "QPushButton", {208, 136, 75, 25}}});
        EXPECT_EQ(tabOrder(d.window),
                  (std::vector<QString>{"oldPasswordEdit", "newPasswordEdit", "repeatPasswordEdit",
                                        "okButton", "cancelButton"}));
        EXPECT_EQ(control<QLabel>(d.window, "repeatPasswordLabel")->text(), QStringLiteral("确认新密码"));
        EXPECT_EQ(d.cancelButton->text(), QStringLiteral("取消"));
    });
}

// If frame and client geometry were equal, the window manager has not reported the frame yet, and
// the centring check would prove nothing.
TEST_F(ChangeDialog, OpensCentredOnTheScreenFrameIncluded) {
    withDialog([](Dialog& d) {
        ASSERT_NE(d.window.frameGeometry(), d.window.geometry()) << "the frame is known";
        EXPECT_EQ(d.window.frameGeometry().topLeft(), screenCentredFrameTopLeft(d.window));
    });
}

// The first click has both faults at once and yields only the old-password message, so the old
// password is checked first. A fresh store holds an empty password, so clearing the old field
// passes. "abc" against "ABC" then shows that the comparison of the two new entries is
// case-sensitive.
TEST_F(ChangeDialog, RefusalsKeepTheEntriesAndMoveTheFocus) {
    withDialog([&](Dialog& d) {
        EXPECT_EQ(QApplication::focusWidget(), d.oldPasswordEdit);
        fill(d, QStringLiteral("wrong"), QStringLiteral("abc"), QStringLiteral("xyz"));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_EQ(m_messages.texts(), std::vector<QString>{kWrongOld}) << "only the old-password message";
        EXPECT_EQ(QApplication::focusWidget(), d.oldPasswordEdit);
        EXPECT_EQ(d.oldPasswordEdit->text(), QStringLiteral("wrong"));

        d.oldPasswordEdit->clear();
        d.repeatPasswordEdit->clear();
        typeText(d.repeatPasswordEdit, QStringLiteral("ABC"));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_EQ(m_messages.texts(), (std::vector<QString>{kWrongOld, kDiffer}));
        EXPECT_EQ(QApplication::focusWidget(), d.newPasswordEdit);
        EXPECT_TRUE(stillOpen(d));
        // Every refusal uses the same error box: title, the myok button set, no option keys and
        // the stop icon.
        for (const auto& call : m_messages.calls()) {
            EXPECT_EQ(call.title, QStringLiteral("错误"));
            EXPECT_EQ(call.buttonSet, QStringLiteral("myok"));
            EXPECT_EQ(call.optionKeys, QString());
            EXPECT_EQ(call.iconKey, QStringLiteral("stop"));
        }
    });
    // No vn1 file appears in the application directory after refusals alone.
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("vn1"))));
}

// Cancel, Esc on a field and the window's close each end the dialog after a refused attempt
// without storing or changing the password in force.
TEST_F(ChangeDialog, CancelEscOrCloseBoxAfterARefusalStoreNothing) {
    const std::function<void(Dialog&)> ways[] = {
        [](Dialog& d) { QTest::mouseClick(d.cancelButton, Qt::LeftButton); },
        [](Dialog& d) { QTest::keyClick(d.newPasswordEdit, Qt::Key_Escape); },
        [](Dialog& d) { d.window.close(); },
    };
    for (const auto& way : ways) {
        withDialog([&](Dialog& d) {
            // An empty old password matches the fresh store. "new" and "New" differ only in case,
            // so each pass is refused exactly once.
            fill(d, QString(), QStringLiteral("new"), QStringLiteral("New"));
            QTest::mouseClick(d.okButton, Qt::LeftButton);
            way(d);
            EXPECT_FALSE(stillOpen(d));
        });
    }
    EXPECT_EQ(m_messages.texts(), (std::vector<QString>{kDiffer, kDiffer, kDiffer}));
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("vn1"))));
    EXPECT_EQ(m_passwordInForce, QString());
}

// Each row's old password is the previous row's new one, starting from the empty password of a
// fresh store. The rows cover setting, repeating the same password, a long mixed text and clearing
// back to empty.
TEST_F(ChangeDialog, EachChangeAsksForThePasswordSetBeforeIt) {
    const struct {
        QString old, next, storedAs;
    } changes[] = {
        {QString(), QStringLiteral("new1"), QStringLiteral("new1")},
        {QStringLiteral("new1"), QStringLiteral("new1"), QStringLiteral("new1")},
        {QStringLiteral("new1"), QStringLiteral("密码abcdefgh"), QStringLiteral("密码abcdef")},
        {QStringLiteral("密码abcdefgh"), QString(), QString()},
    };
    for (const auto& c : changes) {
        withDialog([&](Dialog& d) {
            fill(d, c.old, c.next, c.next);
            QTest::mouseClick(d.okButton, Qt::LeftButton);
            EXPECT_FALSE(stillOpen(d));
        });
        EXPECT_EQ(m_passwordInForce, c.next) << "the whole text is in force for the run";
        EXPECT_EQ(stored(), c.storedAs);
    }
    // None of the four changes raised a message box.
    EXPECT_TRUE(m_messages.calls().empty());

    // After the last row cleared the password, "new1" no longer matches the one in force, so it is
    // refused and the dialog stays open.
    withDialog([&](Dialog& d) {
        fill(d, QStringLiteral("new1"), QStringLiteral("x"), QStringLiteral("x"));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
    });
    EXPECT_EQ(m_messages.texts(), std::vector<QString>{kWrongOld});
}

// Both Return and Enter move focus forward without confirming. Return on the focused OK button
// closes the dialog and stores the password.
TEST_F(ChangeDialog, EnterMovesThroughTheFieldsAndOnlyTheButtonConfirms) {
    withDialog([&](Dialog& d) {
        QTest::keyClick(d.oldPasswordEdit, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.newPasswordEdit);
        typeText(d.newPasswordEdit, QStringLiteral("pw"));
        QTest::keyClick(d.newPasswordEdit, Qt::Key_Enter);
        EXPECT_EQ(QApplication::focusWidget(), d.repeatPasswordEdit);
        typeText(d.repeatPasswordEdit, QStringLiteral("pw"));
        QTest::keyClick(d.repeatPasswordEdit, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.okButton);
        EXPECT_TRUE(stillOpen(d));
        QTest::keyClick(d.okButton, Qt::Key_Return);
        EXPECT_FALSE(stillOpen(d));
    });
    EXPECT_EQ(stored(), QStringLiteral("pw"));
}

// A store rooted in a directory that does not exist fails to write, and the error names vn1. The
// dialog stays open with the entries kept.
TEST_F(ChangeDialog, AFailedStoreIsReportedAndChangesNothing) {
    m_store = store::LocalStore(m_dir.file(QStringLiteral("missing")));
    withDialog([&](Dialog& d) {
        fill(d, QString(), QStringLiteral("new"), QStringLiteral("new"));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
        EXPECT_EQ(d.newPasswordEdit->text(), QStringLiteral("new"));
    });
    // The real directory is back, so the second failure comes from the text alone: an emoji cannot
    // be written in GB2312, and the error says so.
    m_store = store::LocalStore(m_dir.path());
    withDialog([&](Dialog& d) {
        fill(d, QString(), QStringLiteral("😀"), QStringLiteral("😀"));
        QTest::mouseClick(d.okButton, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
    });
    ASSERT_EQ(m_errors.size(), 2u);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("vn1")));
    EXPECT_TRUE(m_errors[1].contains(QStringLiteral("GB2312")));
    // Neither failure changed the password in force or left a file behind.
    EXPECT_EQ(m_passwordInForce, QString());
    EXPECT_FALSE(QFile::exists(m_dir.file(QStringLiteral("vn1"))));
}
