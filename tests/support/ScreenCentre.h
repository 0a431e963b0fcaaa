#pragma once

#include <QScreen>
#include <QWidget>

// Where the frame of an outer window begins when the window, frame included, is centred on its screen.
inline QPoint screenCentredFrameTopLeft(const QWidget& window) {
    const QRect screen = window.screen()->geometry();
    const QSize outer = window.frameGeometry().size();
    return screen.topLeft() +
           QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
}
