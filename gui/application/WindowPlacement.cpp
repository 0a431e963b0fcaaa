#include "gui/application/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace gui {

QPoint centredPlacement(const QRect& screen, const QRect& available, const QSize& outer) {
    QPoint place(screen.left() + (screen.width() - outer.width()) / 2,
                 screen.top() + (screen.height() - outer.height()) / 2);
    // Whole on the available area where it fits; where it does not, its left and top edges stay on
    // it, with the title bar, the menu and the start of every line.
    place.setX(std::max(available.left(),
                        std::min(place.x(), available.left() + available.width() - outer.width())));
    place.setY(std::max(available.top(),
                        std::min(place.y(), available.top() + available.height() - outer.height())));
    return place;
}

namespace {

// The window manager's frame around the window, once it is known: a frame geometry that does not
// hold the window (empty, as X11 may report it for a moment after mapping) is not one.
QSize frameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    if (frame.width() < inner.width() || frame.height() < inner.height())
        return QSize(0, 0);
    return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

// Where the window's frame goes; nothing while it has no screen.
std::optional<QPoint> centredFramePosition(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return std::nullopt;
    // The window's own size, which the layout fixes before it is shown, and the frame's margins once
    // the window manager has added them: not a frame geometry that may still be in flux.
    const QSize size = window->size().isEmpty() ? window->sizeHint() : window->size();
    return centredPlacement(screen->geometry(), screen->availableGeometry(), size + frameMargins(window));
}

// Centres the window when it is shown, then, once the window manager's frame is known, puts the
// frame where it belongs and checks that it stays there: the frame becomes known after mapping, with
// or without an event reaching the window, and a window manager may still place the window itself
// once. The same place at every start, whatever the order in which these happen.
class CentreOnScreen : public QObject {
public:
    explicit CentreOnScreen(QWidget* window) : QObject(window), m_window(window) {
        m_check.setInterval(10);
        connect(&m_check, &QTimer::timeout, this, [this] { check(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Show) {
            // Before mapping: the position asked for now is where the window manager first puts it.
            if (const auto place = centredFramePosition(m_window))
                m_window->move(*place);
            m_check.start();
        }
        return false;
    }

private:
    void check() {
        // Gives up after two seconds: a window manager that adds no frame, or none at all.
        if (++m_checks > 200 || !m_window->isVisible()) {
            done();
            return;
        }
        if (frameMargins(m_window).isNull())
            return;
        const auto place = centredFramePosition(m_window);
        if (!place) {
            done();
        } else if (m_window->frameGeometry().topLeft() != *place) {
            m_window->move(*place);
            m_settled = 0;
        } else if (++m_settled == 3) {
            done(); // later moves are the user's
        }
    }
    void done() {
        m_check.stop();
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
    QTimer m_check;
    int m_checks = 0;
    int m_settled = 0;
};

} // namespace

void centreOnScreen(QWidget* window) {
    window->installEventFilter(new CentreOnScreen(window));
}

} // namespace gui
