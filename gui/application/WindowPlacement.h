#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace gui {

// Where an outer window of the given size (frame included) goes: centred on the whole screen, as
// the toolkit centres, then moved onto the screen's available area (less panels and docks): never
// with its title bar or left edge off it, and whole on it where it fits.
QPoint centredPlacement(const QRect& screen, const QRect& available, const QSize& outer);

// Centres an outer window on its screen with its frame included, as the toolkit's screen-centred
// forms are: when it is shown, and once more when the window manager's frame becomes known, which
// on X11 is only after the window has been mapped. Later moves are the user's. The place depends only
// on the screen and the window's size, so it is the same at every start.
void centreOnScreen(QWidget* window);

} // namespace gui
