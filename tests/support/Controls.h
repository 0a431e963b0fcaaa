#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// The one way tests reach a window's controls: by the object names its form file gives them. A
// control that is missing, or of another class, ends the test with its name.
template <class T> T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error(std::string("the window has no control ") + name + " of that class");
    return found;
}

// A control as its window's design places it: class, left and top in its parent, width and
// height (0 for both where the design leaves the size to the platform).
struct Placed {
    const char* name;
    const char* className;
    QRect geometry;
};

inline void expectPlaced(const QWidget& window, std::initializer_list<Placed> controls) {
    for (const Placed& c : controls) {
        const QWidget* w = control<QWidget>(window, c.name);
        EXPECT_TRUE(w->inherits(c.className)) << c.name << " is a " << w->metaObject()->className();
        if (c.geometry.width() == 0)
            EXPECT_EQ(w->pos(), c.geometry.topLeft()) << c.name;
        else
            EXPECT_EQ(w->geometry(), c.geometry) << c.name;
    }
}

// The object names of the window's controls that Tab visits, in order from the first.
inline std::vector<QString> tabOrder(QWidget& window) {
    std::vector<QString> names;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && window.isAncestorOf(w))
            names.push_back(w->objectName());
    return names;
}
