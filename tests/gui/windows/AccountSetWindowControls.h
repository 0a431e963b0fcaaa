/*
 * Gives tests an AccountSetWindow built on a store in a folder of their choosing, with an empty
 * software password. It exposes the window's child widgets and actions as const pointers, each
 * looked up once by object name through control when the object is built. Tests then read these
 * members directly instead of searching the window in each check.
 */
#pragma once

#include "gui/grid/AccountGrid.h"
#include "gui/windows/AccountSetWindow.h"
#include "tests/support/Controls.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

// The account-set tool window with the controls the tests use, found by their object names.
struct AccountSetWindowUnderTest : AccountSetWindow {
    // The window with the store of a test's own folder and no software password in force.
    explicit AccountSetWindowUnderTest(const QString& folder)
        : AccountSetWindow(store::LocalStore(folder), QString()) {}

    // Default member initialisers run after the AccountSetWindow base constructor has finished, so
    // the window's children already exist when each lookup is made; being const, the pointers keep
    // that first result for the window's lifetime.
    QComboBox* const familyComboBox = control<QComboBox>(*this, "familyComboBox");
    QLineEdit* const serverEdit = control<QLineEdit>(*this, "serverEdit");
    QLineEdit* const userNameEdit = control<QLineEdit>(*this, "userNameEdit");
    QLineEdit* const passwordEdit = control<QLineEdit>(*this, "passwordEdit");
    QPushButton* const loginButton = control<QPushButton>(*this, "loginButton");
    QPushButton* const exitButton = control<QPushButton>(*this, "exitButton");
    QLabel* const familyLabel = control<QLabel>(*this, "familyLabel");
    QLabel* const noteMarkLabel = control<QLabel>(*this, "noteMarkLabel");
    QLabel* const noteLabel = control<QLabel>(*this, "noteLabel");
    QStackedWidget* const productNamePages = control<QStackedWidget>(*this, "productNamePages");
    QFrame* const accountSetsPanel = control<QFrame>(*this, "accountSetsPanel");
    QFrame* const moveButtonsPanel = control<QFrame>(*this, "moveButtonsPanel");
    QGroupBox* const hiddenSetsGroupBox = control<QGroupBox>(*this, "hiddenSetsGroupBox");
    QGroupBox* const currentSetsGroupBox = control<QGroupBox>(*this, "currentSetsGroupBox");
    AccountGrid* const currentSetsGrid = control<AccountGrid>(*this, "currentSetsGrid");
    AccountGrid* const hiddenSetsGrid = control<AccountGrid>(*this, "hiddenSetsGrid");
    QToolButton* const hideOneButton = control<QToolButton>(*this, "hideOneButton");
    QToolButton* const restoreOneButton = control<QToolButton>(*this, "restoreOneButton");
    QToolButton* const hideAllButton = control<QToolButton>(*this, "hideAllButton");
    QToolButton* const restoreAllButton = control<QToolButton>(*this, "restoreAllButton");
    QAction* const setPasswordAction = control<QAction>(*this, "setPasswordAction");
    QAction* const exitAction = control<QAction>(*this, "exitAction");
};
