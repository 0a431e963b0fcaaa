/*
 * Draws the tool's pictures in code with QPainter and builds the buttons that carry them. Every
 * picture goes through drawn. twoImages scales an 18-unit drawing to the requested size and pairs
 * a coloured Normal image with a grey Disabled one, as checkMark and cancel use it. useStarEcho
 * gives all password edits one shared proxy style owned by the application.
 */
#include "gui/widgets/Glyphs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>

namespace glyphs {

// Filled transparent first, so only what draw paints shows; draw receives the painter with
// antialiasing already on.
QPixmap drawn(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pixmap;
}

namespace {

// Drawn on an 18 x 18 grid and scaled to `size`.
QIcon twoImages(int size, const std::function<void(QPainter&, const QColor&)>& draw, const QColor& colour) {
    const auto scaled = [&](const QColor& c) {
        return drawn(size, [&](QPainter& p) {
            // Scaling by size/18 lets each drawing use 18-unit coordinates: at size 36 every unit
            // covers two pixels.
            p.scale(size / 18.0, size / 18.0);
            draw(p, c);
        });
    };
    QIcon icon;
    icon.addPixmap(scaled(colour), QIcon::Normal);
    // The Disabled image repeats the same drawing in mid grey, so a disabled button shows a greyed
    // glyph.
    icon.addPixmap(scaled(QColor(128, 128, 128)), QIcon::Disabled);
    return icon;
}

class StarEchoStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only the mask character changes; every other hint falls through to the wrapped style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QIcon checkMark(int size) {
    return twoImages(
        size,
        [](QPainter& p, const QColor& c) {
            p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(3, 9.5), QPointF(7, 14), QPointF(15, 4)}));
        },
        QColor(0, 128, 0));
}

QIcon cancel(int size) {
    return twoImages(
        size,
        [](QPainter& p, const QColor& c) {
            p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(14, 14));
            p.drawLine(QPointF(14, 4), QPointF(4, 14));
        },
        QColor(192, 0, 0));
}

QPushButton* button(QWidget* parent, const QString& objectName, const QIcon& glyph, const QString& caption,
                    const QRect& geometry) {
    auto* b = new QPushButton(glyph, caption, parent);
    b->setObjectName(objectName);
    b->setGeometry(geometry);
    b->setIconSize(QSize(18, 18));
    return b;
}

QPixmap key() {
    return drawn(32, [](QPainter& p) {
        p.setPen(QPen(QColor(128, 128, 0), 1.5));
        p.setBrush(QColor(255, 255, 0));
        QPainterPath shape;
        shape.addEllipse(QRectF(1, 8, 16, 16));
        shape.addRect(QRectF(15, 14, 16, 4));
        shape.addRect(QRectF(26, 17, 3, 7));
        shape.addRect(QRectF(20, 17, 3, 5));
        // simplified merges the overlapping circle and rectangles into one outline, so the pen
        // strokes only the outer edge.
        p.drawPath(shape.simplified());
        p.setBrush(QColor(128, 128, 0));
        // Drawn after the outline so the darker circle sits on top of the filled shape.
        p.drawEllipse(QRectF(5, 13, 6, 6));
    });
}

void useStarEcho(QLineEdit* edit) {
    // One style for every such edit, living as long as the application, so no edit outlives it.
    static QPointer<StarEchoStyle> style;
    if (!style) {
        style = new StarEchoStyle;
        // Deleted with the application; the QPointer then reads null, so a later call creates a
        // new style.
        style->setParent(qApp);
    }
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

} // namespace glyphs
