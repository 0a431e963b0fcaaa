#include "gui/application/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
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

void moveToCentre(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The window's own size, which the layout fixes before it is shown, and the frame's margins once
    // the window manager has added them: not a frame geometry that may still be in flux.
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    const QSize margins(frame.width() - inner.width(), frame.height() - inner.height());
    const QSize size = window->size().isEmpty() ? window->sizeHint() : window->size();
    window->move(centredPlacement(screen->geometry(), screen->availableGeometry(), size + margins));
}

class CentreOnScreen : public QObject {
public:
    explicit CentreOnScreen(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Before mapping: the frame may still read as none; the position asked for now is
            // where the window manager first puts it.
            moveToCentre(m_window);
            if (frameKnown())
                done();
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
    bool frameKnown() const { return m_window->frameGeometry() != m_window->geometry(); }
    void done() {
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget* m_window;
};

} // namespace

void centreOnScreen(QWidget* window) {
    window->installEventFilter(new CentreOnScreen(window));
}

} // namespace gui
