#pragma once

class QWidget;

namespace gui {

// Centres an outer window on its screen with its frame included, as the toolkit's screen-centred
// forms are: when it is shown, and once more when the window manager's frame becomes known, which
// on X11 is only after the window has been mapped. Later moves are the user's.
void centreOnScreen(QWidget* window);

} // namespace gui
