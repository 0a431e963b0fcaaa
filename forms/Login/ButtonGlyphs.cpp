/*
 * Draws the password windows' icons and pictures in code, and gives password edits a star mask.
 * drawn() hands a transparent, antialiased square to a drawing function. twoImages() uses it twice
 * at 18 pixels: once in the glyph's colour and once in grey for the disabled state.
 */
#include "ButtonGlyphs.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>

namespace glyphs {

QPixmap drawn(int size, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pixmap;
}

namespace {

QIcon twoImages(const std::function<void(QPainter&, const QColor&)>& draw, const QColor& colour) {
    QIcon icon;
    icon.addPixmap(drawn(18, [&](QPainter& p) { draw(p, colour); }), QIcon::Normal);
    icon.addPixmap(drawn(18, [&](QPainter& p) { draw(p, QColor(128, 128, 128)); }), QIcon::Disabled);
    return icon;
}

class StarEchoStyle : public QProxyStyle {
public:
    // Only the password-character hint is changed; every other hint comes from the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QIcon checkMark() {
    return twoImages(
        [](QPainter& p, const QColor& c) {
            p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Coordinates are within the 18-pixel square: a short stroke down to (7, 14), then a
            // long one up to (15, 4).
            p.drawPolyline(QPolygonF({QPointF(3, 9.5), QPointF(7, 14), QPointF(15, 4)}));
        },
        QColor(0, 128, 0));
}

QIcon cancel() {
    return twoImages(
        [](QPainter& p, const QColor& c) {
            p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(14, 14));
            p.drawLine(QPointF(14, 4), QPointF(4, 14));
        },
        QColor(192, 0, 0));
}

QPixmap key() {
    return drawn(32, [](QPainter& p) {
        p.setPen(QPen(QColor(128, 128, 0), 1.5));
        p.setBrush(QColor(255, 255, 0));
        QPainterPath shape;
        // The round head, the shaft and the two teeth are merged by simplified(), so the outline
        // is stroked once around the whole key rather than around each part. The dark hole is
        // drawn on top.
        shape.addEllipse(QRectF(1, 8, 16, 16));
        shape.addRect(QRectF(15, 14, 16, 4));
        shape.addRect(QRectF(26, 17, 3, 7));
        shape.addRect(QRectF(20, 17, 3, 5));
        p.drawPath(shape.simplified());
        p.setBrush(QColor(128, 128, 0));
        p.drawEllipse(QRectF(5, 13, 6, 6));
    });
}

void useStarEcho(QLineEdit* edit) {
    // One style for every such edit, living as long as the application, so no edit outlives it.
    static QPointer<StarEchoStyle> style;
    // QPointer turns null if the style is ever deleted, and a new one is then made on the next
    // call.
    if (!style) {
        style = new StarEchoStyle;
        style->setParent(qApp);
    }
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

} // namespace glyphs
