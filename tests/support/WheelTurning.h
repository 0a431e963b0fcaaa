#pragma once

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>

// Turns the mouse wheel over the middle of a scroll area's view by `angle` eighths of a degree
// (120 a notch; negative turns toward the user, down the list).
inline void turnWheel(QAbstractScrollArea* area, int angle,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = area->viewport()->rect().center();
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
}
