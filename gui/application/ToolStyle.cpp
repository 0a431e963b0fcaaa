/*
 * A QProxyStyle over the application's style that paints everything through the base style, then
 * adds a one-pixel dotted focus frame. The frame replaces the base focus rectangle, sits inside a
 * focused push button or tool button, surrounds a focused combo box's edit field, and surrounds
 * the menu bar item the keyboard has selected. It also turns on Alt-key navigation of the menu
 * bar. useToolStyle installs a single instance on the application.
 */
#include "gui/application/ToolStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace gui {

ToolStyle::ToolStyle() = default;

void ToolStyle::drawDottedFrame(QPainter* painter, const QRect& rect, const QColor& colour) {
    // Rectangles thinner than two pixels in either direction get no frame at all.
    if (rect.width() < 2 || rect.height() < 2)
        return;
    painter->save();
    const auto dot = [&](int x, int y) {
        // The parity of x + y picks every other pixel, so from (0,0) the dots fall on (0,0), (2,0)
        // and (1,1), and adjoining edges stay in step.
        if (((x + y) & 1) == 0)
            painter->fillRect(QRect(x, y, 1, 1), colour);
    };
    for (int x = rect.left(); x <= rect.right(); ++x) {
        dot(x, rect.top());
        dot(x, rect.bottom());
    }
    // The side loops skip the top and bottom rows, which the first loop has already done.
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        dot(rect.left(), y);
        dot(rect.right(), y);
    }
    painter->restore();
}

void ToolStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        drawDottedFrame(painter, option->rect, option->palette.color(QPalette::WindowText));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ToolStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    // The base control is painted first so that the frame lies on top of it.
    QProxyStyle::drawControl(element, option, painter, widget);
    const bool focused = option->state.testFlag(State_HasFocus);
    if (element == CE_PushButton && focused) {
        // Inset four pixels on every side: an 80 x 23 button gets a 72 x 15 frame starting at
        // (4,4).
        drawDottedFrame(painter, option->rect.adjusted(4, 4, -4, -4),
                        option->palette.color(QPalette::ButtonText));
    } else if (element == CE_MenuBarItem && option->state.testFlag(State_Selected) &&
               !option->state.testFlag(State_Sunken) && widget && widget->hasFocus()) {
        // The item the keyboard is on while no menu is open, after Alt.
        drawDottedFrame(painter, option->rect.adjusted(1, 1, -1, -2),
                        option->palette.color(QPalette::WindowText));
    }
}

void ToolStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                   QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (!option->state.testFlag(State_HasFocus))
        return;
    if (control == CC_ToolButton) {
        drawDottedFrame(painter, option->rect.adjusted(3, 3, -3, -3),
                        option->palette.color(QPalette::ButtonText));
    } else if (control == CC_ComboBox) {
        // The frame follows the edit field, widened one pixel to the left, so the drop-down arrow
        // stays outside it.
        const QRect field = subControlRect(CC_ComboBox, option, SC_ComboBoxEditField, widget);
        drawDottedFrame(painter, field.adjusted(-1, 0, 0, 0), option->palette.color(QPalette::ButtonText));
    }
}

int ToolStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    // Answered as on whatever the base style says, so pressing and releasing Alt alone selects the
    // menu bar.
    if (hint == SH_MenuBar_AltKeyNavigation)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void useToolStyle() {
    // The check keeps repeated calls, such as one per window through useToolFont, from replacing
    // the style with a new instance.
    if (!qobject_cast<ToolStyle*>(QApplication::style()))
        QApplication::setStyle(new ToolStyle);
}

} // namespace gui
