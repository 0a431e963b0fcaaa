#include "gui/application/WindowPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace gui {
namespace {

void moveToCentre(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The whole screen, as the toolkit centres on the screen's size rather than its work area.
    const QRect area = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    window->move(area.left() + (area.width() - outer.width()) / 2,
                 area.top() + (area.height() - outer.height()) / 2);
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
