/*
 * Collects the messages logged under the zttool.diagnostics category into a static list for as
 * long as one instance lives, turning that category on only when asked. The destructor puts back
 * the earlier handler and clears the filter rules.
 */
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <vector>

// The messages of the diagnostic log while it lives; the log is on only when asked for.
class DiagnosticLog {
public:
    explicit DiagnosticLog(bool on = true) {
        lines().clear();
        if (on)
            QLoggingCategory::setFilterRules(QStringLiteral("zttool.diagnostics=true"));
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (QLatin1String(context.category) == QLatin1String("zttool.diagnostics"))
                    lines().push_back(text);
            });
    }
    ~DiagnosticLog() {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Static so the captureless handler can reach it. The constructor empties it, so it holds only
    // the current instance's messages.
    static std::vector<QString>& lines() {
        static std::vector<QString> all;
        return all;
    }
    static QString last() { return lines().empty() ? QString() : lines().back(); }

private:
    QtMessageHandler m_previous = nullptr;
};
