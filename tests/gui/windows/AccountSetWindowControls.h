#pragma once

#include "controls/New_grid.h"
#include "forms/LoginServer/LoginServer.h"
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
struct ToolWindow : TLoginServerFm {
    QComboBox* const ComboBox1 = control<QComboBox>(*this, "ComboBox1");
    QLineEdit* const Edit2 = control<QLineEdit>(*this, "Edit2");
    QLineEdit* const UserName_Edit = control<QLineEdit>(*this, "UserName_Edit");
    QLineEdit* const Edit1 = control<QLineEdit>(*this, "Edit1");
    QPushButton* const BitBtn1 = control<QPushButton>(*this, "BitBtn1");
    QPushButton* const BitBtn2 = control<QPushButton>(*this, "BitBtn2");
    QLabel* const Label4 = control<QLabel>(*this, "Label4");
    QLabel* const Label5 = control<QLabel>(*this, "Label5");
    QLabel* const Label6 = control<QLabel>(*this, "Label6");
    QStackedWidget* const Notebook1 = control<QStackedWidget>(*this, "Notebook1");
    QFrame* const Panel2 = control<QFrame>(*this, "Panel2");
    QFrame* const Panel3 = control<QFrame>(*this, "Panel3");
    QGroupBox* const GroupBox1 = control<QGroupBox>(*this, "GroupBox1");
    QGroupBox* const GroupBox2 = control<QGroupBox>(*this, "GroupBox2");
    TSupGrids* const SupGrids1 = control<TSupGrids>(*this, "SupGrids1");
    TSupGrids* const SupGrids2 = control<TSupGrids>(*this, "SupGrids2");
    QToolButton* const SpeedButton1 = control<QToolButton>(*this, "SpeedButton1");
    QToolButton* const SpeedButton2 = control<QToolButton>(*this, "SpeedButton2");
    QToolButton* const SpeedButton3 = control<QToolButton>(*this, "SpeedButton3");
    QToolButton* const SpeedButton4 = control<QToolButton>(*this, "SpeedButton4");
    QAction* const N2 = control<QAction>(*this, "N2");
    QAction* const N3 = control<QAction>(*this, "N3");
};
