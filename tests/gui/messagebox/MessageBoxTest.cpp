/*
 * Drives showMessageBox the way a user would and checks the key it returns. Each test builds a
 * Call and hands it, with an interaction, to showAndDo. That helper arms a zero-delay single-shot
 * timer before the blocking call, so the timer fires inside the box's modal loop, finds the box as
 * the active modal widget, runs the interaction and closes the box if it is still up. The helpers
 * reach the box's buttons, text labels and pictures by object name in a fixed order, and the
 * expected indexes and keys rest on that order. The layout test recomputes messagebox::layOut with
 * the same font metrics and screen size and compares the shown widgets with it; the last two tests
 * replace the box with a recorder or route gui::reportError into it.
 */
#include "gui/messagebox/MessageBox.h"

#include "gui/application/Application.h"
#include "tests/support/Controls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The test list is read by running this executable without the test's properties, and its
// QApplication needs a platform even then; runs before main() creates it.
[[maybe_unused]] const bool offscreenWhenUnset = [] {
    // qEnvironmentVariableIsEmpty is true for an unset or empty variable, so a platform named by
    // the run is kept and only the bare case falls back to offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// The defaults make a valid one-button call; options and icon start empty, which the tests treat
// as no options and no named picture.
struct Call {
    QString title = QStringLiteral("提示");
    QString text = QStringLiteral("请先选择软件名称！");
    QString buttons = QStringLiteral("myok");
    QString options;
    QString icon;
};

// Button sets and options in these tests are plain ASCII, so the Latin-1 conversion keeps them as
// written.
Call withButtons(const char* buttons, const char* options = "") {
    Call call;
    call.buttons = QString::fromLatin1(buttons);
    call.options = QString::fromLatin1(options);
    return call;
}

// key stays empty when no box showed or the box closed without a button; boxSeen is set only when
// the timer found a MessageBox as the active modal widget.
struct Outcome {
    QString key;
    bool boxSeen = false;
    bool leftOpen = false; // still on screen after the interaction; closed by the test
};

// Calls showMessageBox and runs `interact` on the box once it is up. Whatever the interaction does or
// fails to do, the box is closed afterwards, so that a failed check cannot hang the test.
Outcome showAndDo(const Call& call, const std::function<void(MessageBox&)>& interact) {
    Outcome out;
    QTimer timer; // dies with this call: a box that never showed leaves no stray interaction behind
    timer.setSingleShot(true);
    // The lambda captures out and the caller's interaction by reference, which holds because the
    // timer, and with it the connection, is destroyed before showAndDo returns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // qobject_cast gives null for any other modal window and when nothing modal is up; the
        // timeout then records nothing and boxSeen stays false.
        auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        out.boxSeen = true;
        // Key clicks go to the focus widget, so the interaction waits until the box is the active
        // window; otherwise a failure is recorded and the box is still closed below.
        if (QTest::qWaitForWindowActive(box))
            interact(*box);
        else
            ADD_FAILURE() << "the box never became the active window";
        // A box still visible here was not closed by the interaction; closing it ends the modal
        // loop, so showMessageBox returns and the test sees the empty key that a close gives.
        if (box->isVisible()) {
            out.leftOpen = true;
            box->close();
        }
    });
    // Even a zero interval needs the event loop, so the timeout comes only once showMessageBox
    // runs its modal loop; if the call returns at once, the timer dies unfired.
    timer.start(0);
    out.key = showMessageBox(call.title, call.text, call.buttons, call.options, call.icon);
    return out;
}

// A key as the keyboard delivers it: to the focused widget, passed on to the box when unused there.
void press(MessageBox& box, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    // A focus widget outside the box, or none at all, sends the key to the box itself, so a press
    // never lands in another window.
    QTest::keyClick(target && box.isAncestorOf(target) ? target : &box, key);
}

QString focusedName() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

// The box's controls by the names it gives them, in the order in which it holds them.
std::array<QPushButton*, 3> buttonsOf(const MessageBox& box) {
    return {control<QPushButton>(box, "okButton"), control<QPushButton>(box, "cancelButton"),
            control<QPushButton>(box, "ignoreButton")};
}
std::array<QLabel*, 4> labelsOf(const MessageBox& box) {
    return {control<QLabel>(box, "line1Label"), control<QLabel>(box, "line2Label"),
            control<QLabel>(box, "line3Label"), control<QLabel>(box, "line4Label")};
}
// The index order matches the integer value of messagebox::Layout::picture checked in the layout
// test; index 1 is the stop picture the error-report test looks for.
std::array<QLabel*, 4> imagesOf(const MessageBox& box) {
    return {control<QLabel>(box, "informationImage"), control<QLabel>(box, "stopImage"),
            control<QLabel>(box, "questionImage"), control<QLabel>(box, "warningImage")};
}

} // namespace

// Set names match without regard to case, as MyOk and MYYESNOIGNORE show; yes and no take the ok
// and cancel positions, so a press reports the key of the position, not of the caption.
TEST(MessageBox, EachButtonSetShowsItsButtonsLeftToRightAndEachPressYieldsItsKey) {
    const struct {
        const char* set;
        std::vector<int> buttons; // visible, left to right
        std::vector<const char*> captions;
    } cases[] = {
        {"myyes", {0}, {"是"}},
        {"MyOk", {0}, {"确定"}},
        {"mycancel", {1}, {"取消"}},
        {"myno", {1}, {"否"}},
        {"myignore", {2}, {"忽略"}},
        {"myyesno", {0, 1}, {"是", "否"}},
        {"MyOkCancel", {0, 1}, {"确定", "取消"}},
        {"myokignore", {0, 2}, {"确定", "忽略"}},
        {"myyesignore", {0, 2}, {"是", "忽略"}},
        {"mycancelignore", {1, 2}, {"取消", "忽略"}},
        {"myokcancelignore", {0, 1, 2}, {"确定", "取消", "忽略"}},
        {"MYYESNOIGNORE", {0, 1, 2}, {"是", "否", "忽略"}},
    };
    // Indexed by button position: pressing the yes button of myyesno gives myok, and its no button
    // gives mycancel.
    const QString keys[] = {QStringLiteral("myok"), QStringLiteral("mycancel"), QStringLiteral("myignore")};
    for (const auto& c : cases) {
        // Every visible button is pressed in a showing of its own, since a press closes the box.
        for (int pressed : c.buttons) {
            SCOPED_TRACE(std::string(c.set) + " pressing button " + std::to_string(pressed + 1));
            const Outcome out = showAndDo(withButtons(c.set), [&](MessageBox& box) {
                const auto buttons = buttonsOf(box);
                std::vector<int> visible;
                for (int i = 0; i < 3; ++i)
                    if (buttons[i]->isVisible())
                        visible.push_back(i);
                EXPECT_EQ(visible, c.buttons);
                for (size_t i = 0; i < c.buttons.size(); ++i) {
                    EXPECT_EQ(buttons[c.buttons[i]]->text(), QString::fromUtf8(c.captions[i]));
                    if (i > 0) {
                        // Strictly increasing x checks that the visible buttons run left to right
                        // in position order.
                        EXPECT_LT(buttons[c.buttons[i - 1]]->x(), buttons[c.buttons[i]]->x());
                    }
                }
                QTest::mouseClick(buttons[pressed], Qt::LeftButton);
            });
            EXPECT_TRUE(out.boxSeen);
            // A click that closes the box leaves nothing for showAndDo to close.
            EXPECT_FALSE(out.leftOpen);
            EXPECT_EQ(out.key, keys[pressed]);
        }
    }
}

// Options match without regard to case and may carry other tokens, as CENTER before a comma shows.
// An initiat token naming a hidden button leaves the focus on the first visible one: myokignore
// with initiatcancel focuses okButton. With both initiatignore and initiatok in one string, the
// ignore button gets the focus.
TEST(MessageBox, FocusStartsWhereTheOptionsAskAndEnterPressesTheFocusedButton) {
    const struct {
        const char* set;
        const char* options;
        const char* focused;
        const char* key;
    } cases[] = {
        {"myokcancelignore", "", "okButton", "myok"},
        {"myokcancelignore", "CENTER,initiatCancel", "cancelButton", "mycancel"},
        {"myyesnoignore", "initiatignoreinitiatok", "ignoreButton", "myignore"},
        {"myyesnoignore", "INITIATOK", "okButton", "myok"},
        {"myokignore", "initiatcancel", "okButton", "myok"},
        {"myyesno", "initiatignore", "okButton", "myok"},
        {"mycancelignore", "", "cancelButton", "mycancel"},
        {"mycancelignore", "initiatok", "cancelButton", "mycancel"},
        {"myignore", "initiatcancel", "ignoreButton", "myignore"},
        {"myno", "", "cancelButton", "mycancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " / " + c.options);
        QString focused;
        const Outcome out = showAndDo(withButtons(c.set, c.options), [&](MessageBox& box) {
            // The focus is read before Return is pressed, since the press closes the box and moves
            // the focus away.
            focused = focusedName();
            press(box, Qt::Key_Return);
        });
        EXPECT_EQ(focused, QString::fromLatin1(c.focused));
        EXPECT_FALSE(out.leftOpen);
        EXPECT_EQ(out.key, QString::fromLatin1(c.key));
    }
}

// Esc answers as the cancel position when it is visible and otherwise as the ignore position, so
// myokignore gives myignore; a box with only ok or yes ignores Esc and stays open.
TEST(MessageBox, EscPressesTheFirstVisibleCancelButtonAndNothingInAnOkOrYesBox) {
    const struct {
        const char* set;
        const char* options;
        const char* key; // nullptr: Esc leaves the box open
    } cases[] = {
        {"myok", "", nullptr},
        {"myyes", "", nullptr},
        {"myyesnoignore", "", "mycancel"},
        {"myyesnoignore", "initiatignore", "mycancel"},
        {"myokignore", "", "myignore"},
        {"mycancelignore", "initiatignore", "mycancel"},
        {"myignore", "", "myignore"},
        {"myno", "", "mycancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.set) + " / " + c.options);
        const Outcome out =
            showAndDo(withButtons(c.set, c.options), [](MessageBox& box) { press(box, Qt::Key_Escape); });
        // Here leftOpen means Esc did nothing, and the test's own close then gives the empty key
        // checked next.
        EXPECT_EQ(out.leftOpen, c.key == nullptr);
        // A box closed by the test, like one closed by the window system, gives the empty key.
        EXPECT_EQ(out.key, c.key ? QString::fromLatin1(c.key) : QString());
    }
}

// Tab and Right or Down move forward, Left or Up move back, each wrapping round and skipping
// hidden buttons: in myokcancelignore the third Tab goes from ignore back to ok.
TEST(MessageBox, TabAndArrowKeysMoveTheFocusAmongTheVisibleButtons) {
    const struct {
        const char* set;
        std::vector<Qt::Key> keys;
        std::vector<const char*> focus; // after each key
    } cases[] = {
        {"myokcancelignore",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Right, Qt::Key_Left, Qt::Key_Down},
         {"cancelButton", "ignoreButton", "okButton", "cancelButton", "okButton", "cancelButton"}},
        {"mycancelignore",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Right},
         {"ignoreButton", "cancelButton", "ignoreButton"}},
        {"myokignore", {Qt::Key_Right, Qt::Key_Up}, {"ignoreButton", "okButton"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        std::vector<QString> seen;
        const Outcome out = showAndDo(withButtons(c.set), [&](MessageBox& box) {
            for (Qt::Key key : c.keys) {
                press(box, key);
                seen.push_back(focusedName());
            }
        });
        std::vector<QString> expected;
        for (const char* name : c.focus)
            expected.push_back(QString::fromLatin1(name));
        EXPECT_EQ(seen, expected);
        // No key here presses a button, so every box is still up when the interaction ends.
        EXPECT_TRUE(out.leftOpen);
    }
}

TEST(MessageBox, UnknownButtonSetShowsNothingAndReturnsTheEmptyKeyAtOnce) {
    // Names without the my prefix, the empty set and a set containing a space are all unknown.
    for (const char* set : {"ok", "yes", "", "my ok"}) {
        SCOPED_TRACE(set);
        const Outcome out = showAndDo(withButtons(set), [](MessageBox&) {});
        // showMessageBox returns before the timer can fire, so the interaction never runs.
        EXPECT_FALSE(out.boxSeen);
        EXPECT_EQ(out.key, QString());
    }
}

TEST(MessageBox, BoxClosedByTheWindowSystemGivesTheEmptyKey) {
    const Outcome out = showAndDo(withButtons("myokcancel"), [](MessageBox& box) {
        // The title bar offers neither a close button nor a system menu; close() here acts as the
        // window system closing the box.
        EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(box.windowFlags() & Qt::WindowSystemMenuHint);
        box.close();
    });
    EXPECT_TRUE(out.boxSeen);
    EXPECT_EQ(out.key, QString());
}

TEST(MessageBox, BoxTakesTheOuterSizeAndPlacesOfItsLayout) {
    const Call calls[] = {
        {QStringLiteral("错误"), QStringLiteral("请先选择软件名称！"), QStringLiteral("myok"), QString(),
         QStringLiteral("STOP")},
        {QStringLiteral("询问"), QStringLiteral("第一行\r\n第二行较长一些\r\n第三行\r\nabc?"),
         QStringLiteral("myyesnoignore"), QStringLiteral("center"), QString()},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.title.toStdString());
        const QFontMetrics metrics(gui::toolFont());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        // The expected layout comes from the same function, fed the tool font's widest character
        // and line height and the primary screen's size, so the comparison holds for whatever font
        // and screen the run provides.
        const messagebox::Layout layout =
            messagebox::layOut(call.text, call.buttons, call.options, call.icon,
                               {metrics.maxWidth(), metrics.height()}, {screen.width(), screen.height()});
        showAndDo(call, [&](MessageBox& box) {
            EXPECT_EQ(box.windowTitle(), call.title);
            EXPECT_EQ(box.frameGeometry(),
                      QRect(layout.box.left, layout.box.top, layout.box.width, layout.box.height));
            const auto images = imagesOf(box);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(images[i]->isVisible(), static_cast<int>(layout.picture) == i) << i;
            const auto labels = labelsOf(box);
            for (int i = 0; i < 4; ++i) {
                const messagebox::LabelPlace& place = layout.labels[i];
                EXPECT_EQ(labels[i]->pos(), QPoint(place.rect.left, place.rect.top)) << i;
                EXPECT_EQ(labels[i]->isEnabled(), place.enabled) << i;
                // Lines are split at CR LF before they reach the labels, so no label keeps a line
                // break.
                EXPECT_FALSE(labels[i]->text().contains(QLatin1Char('\r')) ||
                             labels[i]->text().contains(QLatin1Char('\n')))
                    << i;
                EXPECT_EQ(labels[i]->alignment() & Qt::AlignHorizontal_Mask,
                          place.centred ? Qt::AlignHCenter : Qt::AlignLeft);
                if (place.centred) {
                    EXPECT_EQ(labels[i]->width(), layout.textWidth);
                }
            }
            const auto buttons = buttonsOf(box);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(buttons[i]->isVisible(), layout.buttons[i].visible) << i;
                if (layout.buttons[i].visible) {
                    // Each visible button has the fixed 80 by 25 size at the place the layout
                    // gives.
                    EXPECT_EQ(buttons[i]->geometry(),
                              QRect(layout.buttons[i].rect.left, layout.buttons[i].rect.top, 80, 25));
                }
            }
        });
    }
}

TEST(MessageBox, ThreeLineBreaksFillAllFourLabelsClearOfTheButtonRow) {
    Call call = withButtons("myokcancel");
    call.text = QStringLiteral("一\r\n二\r\n三\r\n四");
    showAndDo(call, [](MessageBox& box) {
        const auto labels = labelsOf(box);
        QPushButton* ok = buttonsOf(box)[0];
        EXPECT_EQ(labels[0]->text(), QStringLiteral("一"));
        EXPECT_EQ(labels[1]->text(), QStringLiteral("二"));
        EXPECT_EQ(labels[3]->text(), QStringLiteral("四"));
        // Four lines fill labels 0 to 3 in order, the first one at y 14.
        EXPECT_EQ(labels[0]->y(), 14);
        // Whatever font stands in for the designed one, no line hides under a button, and the
        // button row keeps its designed distance from the bottom of the box (145 - 84).
        EXPECT_LT(labels[3]->geometry().bottom(), ok->y());
        EXPECT_EQ(box.frameGeometry().height() - ok->y(), 145 - 84);
        // With no icon named, the information picture is shown.
        EXPECT_TRUE(imagesOf(box)[0]->isVisible());
    });
}

TEST(MessageBox, WhileARecorderLivesNoBoxIsShown) {
    // While the recorder exists, showMessageBox records each call and returns without showing a
    // box.
    MessageBoxRecorder recorder;
    recorder.setNextAnswer(QStringLiteral("mycancel"));
    Outcome out = showAndDo(withButtons("myyesno"), [](MessageBox&) {});
    EXPECT_FALSE(out.boxSeen);
    // The answer set beforehand is given for the first call; the next call, with none set, returns
    // myok for the myok set, and the unknown set still gives the empty key.
    EXPECT_EQ(out.key, QStringLiteral("mycancel"));
    out = showAndDo(withButtons("myok"), [](MessageBox&) {});
    EXPECT_EQ(out.key, QStringLiteral("myok"));
    out = showAndDo(withButtons("ok"), [](MessageBox&) {});
    EXPECT_EQ(out.key, QString());
    // All three calls are recorded, the unknown set included.
    ASSERT_EQ(recorder.calls().size(), 3u);
    EXPECT_EQ(recorder.calls()[0].buttonSet, QStringLiteral("myyesno"));
}

TEST(MessageBox, GeneralErrorReportShowsTheErrorTextInTheBox) {
    // reportError returns no key, so this test drives the box with its own timer rather than
    // through showAndDo.
    installMessageBoxErrorReport();
    QString title, text;
    bool stopPicture = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = labelsOf(*box)[0]->text();
        stopPicture = imagesOf(*box)[1]->isVisible();
        QTest::mouseClick(buttonsOf(*box)[0], Qt::LeftButton);
        // The close does nothing more if the click already closed the box, and otherwise ends the
        // modal loop, so a click that failed cannot hang the test.
        box->close();
    });
    timer.start(0);
    gui::reportError(QStringLiteral("无法写入文件 zt.dat"));
    // Clearing the hook keeps later tests from getting boxes for their errors.
    gui::setErrorReport(nullptr);
    EXPECT_EQ(title, QStringLiteral("错误"));
    EXPECT_EQ(text, QStringLiteral("无法写入文件 zt.dat"));
    EXPECT_TRUE(stopPicture);
}
