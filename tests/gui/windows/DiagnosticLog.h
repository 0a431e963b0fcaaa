#pragma once

#include <QLoggingCategory>
#include <QString>

#include <vector>

// The messages of the diagnostic log while it lives; the log is on only when asked for.
class DiagnosticLog {
public:
    explicit DiagnosticLog(bool On = true) {
        Lines().clear();
        if (On)
            QLoggingCategory::setFilterRules(QStringLiteral("zttool.diagnostics=true"));
        Previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext& Context, const QString& Text) {
                if (QLatin1String(Context.category) == QLatin1String("zttool.diagnostics"))
                    Lines().push_back(Text);
            });
    }
    ~DiagnosticLog() {
        qInstallMessageHandler(Previous);
        QLoggingCategory::setFilterRules(QString());
    }
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    static std::vector<QString>& Lines() {
        static std::vector<QString> All;
        return All;
    }
    static QString Last() { return Lines().empty() ? QString() : Lines().back(); }

private:
    QtMessageHandler Previous = nullptr;
};
