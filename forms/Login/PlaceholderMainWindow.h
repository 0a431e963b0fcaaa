#pragma once

#include <QMainWindow>

// A plain main window with the password menu, so that start-up can be tried end to end before the
// account-set tool window exists.
class PlaceholderMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderMainWindow(QWidget* parent = nullptr);
};
