/*
 * Turns Enter and Esc into clicks on a window's buttons. useDialogKeys installs an event filter on
 * the window and parents it to that window, so the filter lives exactly as long as the window. The
 * filter only looks at key presses addressed to the window itself, which includes keys a child
 * control ignored and passed up. It picks a button, clicks it and consumes the key, or lets the
 * key go on untouched.
 */
#include "gui/application/DialogKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace gui {
namespace {

// Sees the keys that the focused control left alone, on their way up to the window.
class DialogKeyFilter : public QObject {
public:
    DialogKeyFilter(QWidget* window, QAbstractButton* cancelButton)
        : QObject(window), m_window(window), m_cancel(cancelButton) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so that the keypad's Enter counts as a bare key; any other
        // modifier leaves the key to the window.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAbstractButton* target = nullptr;
        if (key->key() == Qt::Key_Escape) {
            target = m_cancel;
        } else if (isEnterKey(key)) {
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (focused && focused->window() == m_window)
                target = focused;
        }
        // A cancel button that has been deleted reads as null through the QPointer, and the key
        // then passes on.
        if (!target || !target->isEnabled() || !target->isVisible())
            return false;
        target->click();
        return true;
    }

private:
    QWidget* m_window;
    QPointer<QAbstractButton> m_cancel;
};

} // namespace

bool isEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

void useDialogKeys(QWidget* window, QAbstractButton* cancelButton) {
    window->installEventFilter(new DialogKeyFilter(window, cancelButton));
}

} // namespace gui
