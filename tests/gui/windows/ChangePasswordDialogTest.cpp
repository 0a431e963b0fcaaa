#include "forms/ChangePassword/ChangePassword.h"

#include "common/t_comm.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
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
    TPassword& window;
    QLineEdit* const Edit1 = control<QLineEdit>(window, "Edit1");
    QLineEdit* const Edit2 = control<QLineEdit>(window, "Edit2");
    QLineEdit* const Edit3 = control<QLineEdit>(window, "Edit3");
    QPushButton* const BitBtn1 = control<QPushButton>(window, "BitBtn1");
    QPushButton* const BitBtn2 = control<QPushButton>(window, "BitBtn2");
};

TPassword* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TPassword*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Opens the dialog as the menu does and runs the steps inside its modal loop; whatever the steps
// leave open is closed, so a failed check cannot hang the test.
void withDialog(const std::function<void(Dialog&)>& steps) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        TPassword* d = openDialog();
        if (!d) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        Dialog controls{*d};
        steps(controls);
        ran = true;
        if (openDialog() == d)
            d->reject();
    });
    ShowPasswordDialog();
    EXPECT_TRUE(ran);
}

void fill(Dialog& d, const QString& old, const QString& first, const QString& second) {
    typeText(d.Edit1, old);
    typeText(d.Edit2, first);
    typeText(d.Edit3, second);
}

class ChangeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppDir = dir.path();
        SoftPassword.clear();
        setStoreMessageBox(ShowSuperMsg);
        platform::setErrorReport([this](const QString& text) { errors.push_back(text); });
    }
    void TearDown() override {
        platform::setErrorReport(nullptr);
        AppDir.clear();
        SoftPassword.clear();
    }
    QString stored() {
        QString text;
        ReadPassword(QStringLiteral("user"), text);
        return text;
    }
    bool stillOpen(const Dialog& d) { return openDialog() == &d.window; }

    TempAppDir dir;
    SuperMsgRecorder messages;
    std::vector<QString> errors;
};

const QString wrongOld = QStringLiteral("原软件密码输入错误！");
const QString differ = QStringLiteral("密码先后输入不一致！");

} // namespace

TEST_F(ChangeDialog, ControlsAreWhereTheDesignPutsThem) {
    withDialog([](Dialog& d) {
        EXPECT_EQ(d.window.windowTitle(), QStringLiteral("软件密码设置"));
        EXPECT_EQ(d.window.size(), QSize(298, 175));
        expectPlaced(d.window, {{"Label1", "QLabel", {32, 29, 60, 12}},
                                {"Label2", "QLabel", {32, 61, 60, 12}},
                                {"Label3", "QLabel", {32, 93, 60, 12}},
                                {"Edit1", "QLineEdit", {120, 24, 137, 20}},
                                {"Edit2", "QLineEdit", {120, 56, 137, 20}},
                                {"Edit3", "QLineEdit", {120, 87, 137, 20}},
                                {"BitBtn1", "QPushButton", {112, 136, 75, 25}},
                                {"BitBtn2", "QPushButton", {208, 136, 75, 25}}});
        EXPECT_EQ(tabOrder(d.window),
                  (std::vector<QString>{"Edit1", "Edit2", "Edit3", "BitBtn1", "BitBtn2"}));
        EXPECT_EQ(control<QLabel>(d.window, "Label3")->text(), QStringLiteral("确认新密码"));
        EXPECT_EQ(d.BitBtn2->text(), QStringLiteral("取消"));
    });
}

TEST_F(ChangeDialog, OpensCentredOnTheScreenFrameIncluded) {
    withDialog([](Dialog& d) {
        ASSERT_NE(d.window.frameGeometry(), d.window.geometry()) << "the frame is known";
        EXPECT_EQ(d.window.frameGeometry().topLeft(), screenCentredFrameTopLeft(d.window));
    });
}

TEST_F(ChangeDialog, RefusalsKeepTheEntriesAndMoveTheFocus) {
    withDialog([&](Dialog& d) {
        EXPECT_EQ(QApplication::focusWidget(), d.Edit1);
        fill(d, QStringLiteral("wrong"), QStringLiteral("abc"), QStringLiteral("xyz"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), std::vector<QString>{wrongOld}) << "only the old-password message";
        EXPECT_EQ(QApplication::focusWidget(), d.Edit1);
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("wrong"));

        d.Edit1->clear();
        d.Edit3->clear();
        typeText(d.Edit3, QStringLiteral("ABC"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), (std::vector<QString>{wrongOld, differ}));
        EXPECT_EQ(QApplication::focusWidget(), d.Edit2);
        EXPECT_TRUE(stillOpen(d));
        for (const auto& call : messages.calls()) {
            EXPECT_EQ(call.title, QStringLiteral("错误"));
            EXPECT_EQ(call.buttonSet, QStringLiteral("myok"));
            EXPECT_EQ(call.optionKeys, QString());
            EXPECT_EQ(call.iconKey, QStringLiteral("stop"));
        }
    });
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("vn1"))));
}

TEST_F(ChangeDialog, CancelEscOrCloseBoxAfterARefusalStoreNothing) {
    const std::function<void(Dialog&)> ways[] = {
        [](Dialog& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); },
        [](Dialog& d) { QTest::keyClick(d.Edit2, Qt::Key_Escape); },
        [](Dialog& d) { d.window.close(); },
    };
    for (const auto& way : ways) {
        withDialog([&](Dialog& d) {
            fill(d, QString(), QStringLiteral("new"), QStringLiteral("New"));
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            way(d);
            EXPECT_FALSE(stillOpen(d));
        });
    }
    EXPECT_EQ(messages.texts(), (std::vector<QString>{differ, differ, differ}));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("vn1"))));
    EXPECT_EQ(SoftPassword, QString());
}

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
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            EXPECT_FALSE(stillOpen(d));
        });
        EXPECT_EQ(SoftPassword, c.next) << "the whole text is in force for the run";
        EXPECT_EQ(stored(), c.storedAs);
    }
    EXPECT_TRUE(messages.calls().empty());

    withDialog([&](Dialog& d) {
        fill(d, QStringLiteral("new1"), QStringLiteral("x"), QStringLiteral("x"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
    });
    EXPECT_EQ(messages.texts(), std::vector<QString>{wrongOld});
}

TEST_F(ChangeDialog, EnterMovesThroughTheFieldsAndOnlyTheButtonConfirms) {
    withDialog([&](Dialog& d) {
        QTest::keyClick(d.Edit1, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.Edit2);
        typeText(d.Edit2, QStringLiteral("pw"));
        QTest::keyClick(d.Edit2, Qt::Key_Enter);
        EXPECT_EQ(QApplication::focusWidget(), d.Edit3);
        typeText(d.Edit3, QStringLiteral("pw"));
        QTest::keyClick(d.Edit3, Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), d.BitBtn1);
        EXPECT_TRUE(stillOpen(d));
        QTest::keyClick(d.BitBtn1, Qt::Key_Return);
        EXPECT_FALSE(stillOpen(d));
    });
    EXPECT_EQ(stored(), QStringLiteral("pw"));
}

TEST_F(ChangeDialog, AFailedStoreIsReportedAndChangesNothing) {
    AppDir = dir.file(QStringLiteral("missing"));
    withDialog([&](Dialog& d) {
        fill(d, QString(), QStringLiteral("new"), QStringLiteral("new"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
        EXPECT_EQ(d.Edit2->text(), QStringLiteral("new"));
    });
    AppDir = dir.path();
    withDialog([&](Dialog& d) {
        fill(d, QString(), QStringLiteral("😀"), QStringLiteral("😀"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
    });
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("vn1")));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("GB2312")));
    EXPECT_EQ(SoftPassword, QString());
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("vn1"))));
}
