#pragma once

#include "core/database/ServerProbe.h"

#include <QLoggingCategory>
#include <QString>

#include <mutex>
#include <vector>

// The messages of the diagnostic log while it lives; the log is on only when asked for.
class DiagnosticLog {
public:
    explicit DiagnosticLog(bool on = true) {
        database::probe::waitForExaminations();
        all().clear();
        if (on)
            QLoggingCategory::setFilterRules(QStringLiteral("zttool.diagnostics=true"));
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
                // The log's question to the server tells its answer from a thread of its own.
                const std::lock_guard<std::mutex> lock(mutex());
                if (QLatin1String(context.category) == QLatin1String("zttool.diagnostics"))
                    all().push_back(text);
            });
    }
    ~DiagnosticLog() {
        database::probe::waitForExaminations();
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Every line, once the questions still running have told their answers.
    static const std::vector<QString>& lines() {
        database::probe::waitForExaminations();
        return all();
    }
    // The last line; an answer that came after it was written is joined to the line it belongs to.
    static QString last() {
        const auto& all = lines();
        if (all.empty())
            return QString();
        if (all.size() >= 2 && all.back().startsWith(QLatin1String("encryption of the login before")))
            return all[all.size() - 2] + u' ' + all.back();
        return all.back();
    }

private:
    static std::vector<QString>& all() {
        static std::vector<QString> lines;
        return lines;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    QtMessageHandler m_previous = nullptr;
};
