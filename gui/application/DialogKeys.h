#pragma once

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace gui {

// The Enter key of the windows: Return or the keypad's Enter, whatever Shift, Ctrl or Alt come with it.
bool isEnterKey(const QKeyEvent* key);

// Gives a window that is not a dialog the keys a dialog has: Enter presses the focused button (a push
// button or a tool button), and an Esc that no control of the window takes for itself (a dropped-down list
// closes on it) presses the cancel button. Both only without Shift, Ctrl or Alt.
void useDialogKeys(QWidget* window, QAbstractButton* cancelButton);

} // namespace gui
