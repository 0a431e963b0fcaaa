#pragma once

#include <QString>

#include <vector>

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

// Makes ShowSuperMsg the application's general error report (title "错误", "myok", "stop").
void InstallSuperMsgErrorReport();

// Test seam for callers of ShowSuperMsg: while a SuperMsgRecorder lives, ShowSuperMsg shows no box,
// records the call and answers with the next queued key ("myok" when none is queued, the empty key
// for a button set that is none of the twelve).
class SuperMsgRecorder {
public:
    struct Call {
        QString Title;
        QString Text;
        QString ButtonSet;
        QString OptionKeys;
        QString IconKey;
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
