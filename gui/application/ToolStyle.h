#pragma once

#include <QProxyStyle>

namespace gui {

// The platform's style with the focus always in sight, as the classic desktop shows it: a dotted frame
// inside the focused button, tool button or drop-down list, around the menu bar's item while the
// keyboard moves in the menu bar, and wherever a control asks for a focus frame, whether the focus
// came by the keyboard or not. Alt alone selects the menu bar.
class ToolStyle : public QProxyStyle {
    Q_OBJECT
public:
    ToolStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    // Every other pixel of a rectangle's edges, on a checkerboard laid from the painter's origin.
    static void drawDottedFrame(QPainter* painter, const QRect& rect, const QColor& colour);
};

// Makes ToolStyle the application's style, once.
void useToolStyle();

} // namespace gui
