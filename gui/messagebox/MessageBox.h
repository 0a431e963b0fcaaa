#pragma once

#include "gui/messagebox/MessageBoxLayout.h"

#include <QDialog>
#include <QMargins>
#include <QString>

#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;

// The tool's own modal message box. Every message of the tool goes through showMessageBox, which
// returns the key of the button pressed.
//
// buttons: one of "myyes", "myok", "mycancel", "myno", "myignore", "myyesno", "myokcancel",
// "myokignore", "myyesignore", "mycancelignore", "myyesnoignore", "myokcancelignore" (ASCII case
// ignored); any other value shows nothing and gives the empty key.
// options: "initiatok", "initiatcancel", "initiatignore", "center", anywhere in the string.
// icon: "stop", "info", "question", "j", or anything else to let the marks in the text choose.
// The key is "myok", "mycancel", "myignore", or empty when the box was closed without a button.
QString showMessageBox(const QString& title, const QString& text, const QString& buttons,
                       const QString& options, const QString& icon);

// The box itself. Created, shown and freed by showMessageBox; tests find it as the active modal widget
// and its controls by their object names.
class MessageBox : public QDialog {
    Q_OBJECT

public:
    explicit MessageBox(QWidget* parent = nullptr);

    // Lays the box out for one message and shows it modally; the key of the button pressed.
    QString showMessage(const QString& title, const QString& text, const QString& buttons,
                        const QString& options, const QString& icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The pictures of "information", "stop", "question" and "warning"; one is shown.
    QLabel* m_informationImage;
    QLabel* m_stopImage;
    QLabel* m_questionImage;
    QLabel* m_warningImage;
    QPushButton* m_okButton;     // 确定 or 是
    QPushButton* m_cancelButton; // 取消 or 否
    QPushButton* m_ignoreButton; // 忽略
    // The lines of the text, one label each.
    QLabel* m_line1Label;
    QLabel* m_line2Label;
    QLabel* m_line3Label;
    QLabel* m_line4Label;

    void onOkClicked();
    void onCancelClicked();
    void onIgnoreClicked();
    void focusInitialButton();
    void applyLayout(const messagebox::Layout& layout);
    // Turns the outer size and place of the layout into client geometry with the frame the window
    // system actually draws; called again whenever that frame turns out different.
    void applyOuterGeometry();

    QString m_resultKey;
    messagebox::TextMetrics m_textMetrics;
    int m_initialButton = 0;

    messagebox::Rect m_outer;
    QMargins m_appliedFrame;
    bool m_applyingGeometry = false;
};

// Makes showMessageBox the application's general error report (title "错误", "myok", "stop").
void installMessageBoxErrorReport();

// Test seam for callers of showMessageBox: while a MessageBoxRecorder lives, showMessageBox shows no box,
// records the call and answers with the next queued key ("myok" when none is queued, the empty key
// for a button set that is none of the twelve).
class MessageBoxRecorder {
public:
    struct Call {
        QString title;
        QString text;
        QString buttonSet;
        QString optionKeys;
        QString iconKey;
    };

    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void setNextAnswer(const QString& resultKey);
    const std::vector<Call>& calls() const { return m_calls; }
    // Texts of the recorded calls, in order; handy for one-line assertions.
    std::vector<QString> texts() const;
    void clear() { m_calls.clear(); }

private:
    friend QString showMessageBox(const QString&, const QString&, const QString&, const QString&,
                                  const QString&);
    std::vector<Call> m_calls;
    std::vector<QString> m_answers;
};
