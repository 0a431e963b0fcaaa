#include "platform/DialogKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace platform {
namespace {

// Sees the keys that the focused control left alone, on their way up to the window.
class DialogKeyFilter : public QObject {
public:
    DialogKeyFilter(QWidget* window, QAbstractButton* cancelButton)
        : QObject(window), window_(window), cancel_(cancelButton) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QAbstractButton* target = nullptr;
        if (key->key() == Qt::Key_Escape) {
            target = cancel_;
        } else if (isEnterKey(key)) {
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (focused && focused->window() == window_)
                target = focused;
        }
        if (!target || !target->isEnabled() || !target->isVisible())
            return false;
        target->click();
        return true;
    }

private:
    QWidget* window_;
    QPointer<QAbstractButton> cancel_;
};

} // namespace

bool isEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

void useDialogKeys(QWidget* window, QAbstractButton* cancelButton) {
    window->installEventFilter(new DialogKeyFilter(window, cancelButton));
}

} // namespace platform
