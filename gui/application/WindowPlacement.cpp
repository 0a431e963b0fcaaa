#include "gui/application/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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

void moveToCentre(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The window's own size, which the layout fixes before it is shown, and the frame's margins once
    // the window manager has added them: not a frame geometry that may still be in flux.
    const QSize margins = frameMargins(window);
    const QSize size = window->size().isEmpty() ? window->sizeHint() : window->size();
    window->move(centredPlacement(screen->geometry(), screen->availableGeometry(), size + margins));
}

class CentreOnScreen : public QObject {
public:
    explicit CentreOnScreen(QWidget* window) : QObject(window), m_window(window) {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            // Gives up after two seconds: a window manager that adds no frame, or none at all.
            if (++m_polls > 200) {
                done();
            } else if (m_window->isVisible() && frameKnown()) {
                moveToCentre(m_window);
                done();
            }
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Before mapping: the frame may still read as none; the position asked for now is
            // where the window manager first puts it.
            moveToCentre(m_window);
            if (frameKnown()) {
                done();
            } else {
                // The frame may become known without any further event reaching the window.
                m_poll.start();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (m_window->isVisible() && frameKnown()) {
                moveToCentre(m_window);
                done();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool frameKnown() const { return !frameMargins(m_window).isNull(); }
    void done() {
        m_poll.stop();
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
    QTimer m_poll;
    int m_polls = 0;
};

} // namespace

void centreOnScreen(QWidget* window) {
    window->installEventFilter(new CentreOnScreen(window));
}

} // namespace gui
