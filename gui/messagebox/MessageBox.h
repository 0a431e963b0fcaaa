#pragma once

#include "gui/messagebox/MessageBoxLayout.h"

#include <QDialog>
#include <QMargins>
#include <QString>

#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;

// The tool's own modal message box. Every message of the tool goes through showMessageBox.
//
// ButtonSet: one of "myyes", "myok", "mycancel", "myno", "myignore", "myyesno", "myokcancel",
// "myokignore", "myyesignore", "mycancelignore", "myyesnoignore", "myokcancelignore" (ASCII case
// ignored); any other value shows nothing and gives an empty key.
// OptionKeys: "initiatok", "initiatcancel", "initiatignore", "center", anywhere in the string.
// IconKey: "stop", "info", "question", "j", or anything else to let the marks in the text choose.
// ResultKey receives "myok", "mycancel", "myignore" or the empty key.
void showMessageBox(QString Title, QString Text, QString ButtonSet, QString OptionKeys, QString IconKey,
                    QString& ResultKey);

// The box itself. Created, shown and freed by showMessageBox; tests find it as the active modal widget
// and its controls by their object names.
class MessageBox : public QDialog {
    Q_OBJECT

public:
    explicit MessageBox(QWidget* parent = nullptr);

    void LayoutAndShow(const QString& Title, const QString& Text, const QString& ButtonSet,
                       const QString& OptionKeys, const QString& IconKey, QString& ResultKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* informationImage;  // informationImage to warningImage: the pictures of "information", "stop",
                               // "question" and "warning"
    QPushButton* okButton;     // 确定
    QPushButton* cancelButton; // 取消
    QPushButton* ignoreButton; // 忽略
    QLabel* line1Label;        // line1Label to line4Label: the lines of the text
    QLabel* line2Label;
    QLabel* line3Label;
    QLabel* line4Label;
    QLabel* stopImage;
    QLabel* questionImage;
    QLabel* warningImage;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void FormShow();
    void ApplyLayout(const messagebox::Layout& layout);
    // Turns the outer size and place of the layout into client geometry with the frame the window
    // system actually draws; called again whenever that frame turns out different.
    void ApplyOuterGeometry();

    QString m_resultKey;
    messagebox::TextMetrics m_textMetric;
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
    friend void showMessageBox(QString, QString, QString, QString, QString, QString&);
    std::vector<Call> m_calls;
    std::vector<QString> m_answers;
};
