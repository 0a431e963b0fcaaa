#pragma once

#include <QIcon>
#include <QPixmap>

#include <functional>

class QLineEdit;
class QPainter;

// Pictures of the password windows, drawn here so that they look the same on every platform.
namespace glyphs {

// A square, transparent picture of `size` pixels, drawn antialiased by `draw`.
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw);

// 18 x 18 button glyphs with a normal and a greyed image.
QIcon checkMark();
QIcon cancel();
// The gate's 32 x 32 picture.
QPixmap key();

// Shows every character of a password edit as "*", whatever the platform's own mask.
void useStarEcho(QLineEdit* edit);

} // namespace glyphs
