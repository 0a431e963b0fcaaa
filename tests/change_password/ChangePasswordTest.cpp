#include "forms/ChangePassword/ChangePassword.h"

#include "common/t_comm.h"
#include "message_box/SuperMsg.h"
#include "platform/Application.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/ScreenCentre.h"
#include "tests/support/TempAppDir.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

TPassword* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TPassword*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Opens the dialog as the menu does and runs the steps inside its modal loop; whatever the steps
// leave open is closed, so a failed check cannot hang the test.
void withDialog(const std::function<void(TPassword&)>& steps) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
        TPassword* d = openDialog();
        if (!d) {
            ADD_FAILURE() << "the dialog did not open";
            return;
        }
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        steps(*d);
        ran = true;
        if (openDialog() == d)
            d->reject();
    });
    ShowPasswordDialog();
    EXPECT_TRUE(ran);
}

void fill(TPassword& d, const QString& old, const QString& first, const QString& second) {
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
        SetStoreMessageBox(ShowSuperMsg);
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
    bool stillOpen(TPassword& d) { return openDialog() == &d; }

    TempAppDir dir;
    SuperMsgRecorder messages;
    std::vector<QString> errors;
};

const QString wrongOld = QStringLiteral("原软件密码输入错误！");
const QString differ = QStringLiteral("密码先后输入不一致！");

} // namespace

TEST_F(ChangeDialog, OpensCentredOnTheScreenFrameIncluded) {
    withDialog([](TPassword& d) {
        ASSERT_NE(d.frameGeometry(), d.geometry()) << "the frame is known";
        EXPECT_EQ(d.frameGeometry().topLeft(), screenCentredFrameTopLeft(d));
    });
}

TEST_F(ChangeDialog, RefusalsKeepTheEntriesAndMoveTheFocus) {
    withDialog([&](TPassword& d) {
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
            EXPECT_EQ(call.Title, QStringLiteral("错误"));
            EXPECT_EQ(call.ButtonSet, QStringLiteral("myok"));
            EXPECT_EQ(call.OptionKeys, QString());
            EXPECT_EQ(call.IconKey, QStringLiteral("stop"));
        }
    });
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("vn1"))));
}

TEST_F(ChangeDialog, CancelEscOrCloseBoxAfterARefusalStoreNothing) {
    const std::function<void(TPassword&)> ways[] = {
        [](TPassword& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); },
        [](TPassword& d) { QTest::keyClick(d.Edit2, Qt::Key_Escape); },
        [](TPassword& d) { d.close(); },
    };
    for (const auto& way : ways) {
        withDialog([&](TPassword& d) {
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
        withDialog([&](TPassword& d) {
            fill(d, c.old, c.next, c.next);
            QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
            EXPECT_FALSE(stillOpen(d));
        });
        EXPECT_EQ(SoftPassword, c.next) << "the whole text is in force for the run";
        EXPECT_EQ(stored(), c.storedAs);
    }
    EXPECT_TRUE(messages.calls().empty());

    withDialog([&](TPassword& d) {
        fill(d, QStringLiteral("new1"), QStringLiteral("x"), QStringLiteral("x"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
    });
    EXPECT_EQ(messages.texts(), std::vector<QString>{wrongOld});
}

TEST_F(ChangeDialog, EnterMovesThroughTheFieldsAndOnlyTheButtonConfirms) {
    withDialog([&](TPassword& d) {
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
    withDialog([&](TPassword& d) {
        fill(d, QString(), QStringLiteral("new"), QStringLiteral("new"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        EXPECT_TRUE(stillOpen(d));
        EXPECT_EQ(d.Edit2->text(), QStringLiteral("new"));
    });
    AppDir = dir.path();
    withDialog([&](TPassword& d) {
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
