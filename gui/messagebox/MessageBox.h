#pragma once

#include "message_box/SuperMsgLayout.h"

#include <QDialog>
#include <QMargins>
#include <QString>

#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;

// The tool's own modal message box. Every message of the tool goes through ShowSuperMsg.
//
// ButtonSet: one of "myyes", "myok", "mycancel", "myno", "myignore", "myyesno", "myokcancel",
// "myokignore", "myyesignore", "mycancelignore", "myyesnoignore", "myokcancelignore" (ASCII case
// ignored); any other value shows nothing and gives an empty key.
// OptionKeys: "initiatok", "initiatcancel", "initiatignore", "center", anywhere in the string.
// IconKey: "stop", "info", "question", "j", or anything else to let the marks in the text choose.
// ResultKey receives "myok", "mycancel", "myignore" or the empty key.
void ShowSuperMsg(QString Title, QString Text, QString ButtonSet, QString OptionKeys, QString IconKey,
                  QString& ResultKey);

// The box itself. Created, shown and freed by ShowSuperMsg; tests find it as the active modal widget
// and its controls by their object names.
class TsupermsgForm : public QDialog {
    Q_OBJECT

public:
    explicit TsupermsgForm(QWidget* parent = nullptr);

    void LayoutAndShow(const QString& Title, const QString& Text, const QString& ButtonSet,
                       const QString& OptionKeys, const QString& IconKey, QString& ResultKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* Image1;       // Image1 to Image4: the pictures of "information", "stop", "question" and "warning"
    QPushButton* BitBtn1; // 确定
    QPushButton* BitBtn2; // 取消
    QPushButton* BitBtn3; // 忽略
    QLabel* Label1;       // Label1 to Label4: the lines of the text
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Image2;
    QLabel* Image3;
    QLabel* Image4;

    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void FormShow();
    void ApplyLayout(const supermsg::Layout& layout);
    // Turns the outer size and place of the layout into client geometry with the frame the window
    // system actually draws; called again whenever that frame turns out different.
    void ApplyOuterGeometry();

    QString FResultKey;
    supermsg::TextMetrics FTextMetric;
    int FInitialButton = 0;

    supermsg::Rect FOuter;
    QMargins FAppliedFrame;
    bool FApplyingGeometry = false;
};

// Makes ShowSuperMsg the application's general error report (title "错误", "myok", "stop").
void installSuperMsgErrorReport();

// Test seam for callers of ShowSuperMsg: while a SuperMsgRecorder lives, ShowSuperMsg shows no box,
// records the call and answers with the next queued key ("myok" when none is queued, the empty key
// for a button set that is none of the twelve).
class SuperMsgRecorder {
public:
    struct Call {
        QString title;
        QString text;
        QString buttonSet;
        QString optionKeys;
        QString iconKey;
    };

    SuperMsgRecorder();
    ~SuperMsgRecorder();
    SuperMsgRecorder(const SuperMsgRecorder&) = delete;
    SuperMsgRecorder& operator=(const SuperMsgRecorder&) = delete;

    void setNextAnswer(const QString& resultKey);
    const std::vector<Call>& calls() const { return calls_; }
    // Texts of the recorded calls, in order; handy for one-line assertions.
    std::vector<QString> texts() const;
    void clear() { calls_.clear(); }

private:
    friend void ShowSuperMsg(QString, QString, QString, QString, QString, QString&);
    std::vector<Call> calls_;
    std::vector<QString> answers_;
};
