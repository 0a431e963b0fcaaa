#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>

#include <functional>

class QLineEdit;
class QPainter;
class QPushButton;
class QWidget;

// Pictures of the tool's windows and of its message box, drawn here so that they look the same on
// every platform, and the buttons that carry them.
namespace glyphs {

// A square, transparent picture of `size` pixels, drawn antialiased by `draw`.
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw);

// A green tick and a red cross, `size` pixels square, with a normal and a greyed image.
QIcon checkMark(int size = 18);
QIcon cancel(int size = 18);

// A push button with an 18 x 18 glyph before its caption, placed at `geometry` in `parent`.
QPushButton* button(QWidget* parent, const QString& objectName, const QIcon& glyph, const QString& caption,
                    const QRect& geometry);
// The gate's 32 x 32 picture.
QPixmap key();

// Shows every character of a password edit as "*", whatever the platform's own mask.
void useStarEcho(QLineEdit* edit);

} // namespace glyphs
