/*
 * Sends every tool message through ShowSuperMsg. While a SuperMsgRecorder is registered in
 * activeRecorder, each call is recorded and answered from that recorder's queue. Otherwise a
 * QMessageBox shows the title and text and the answer is "myok".
 */
#include "SuperMsg.h"

#include "Application.h"

#include <QMessageBox>

// Temporary body until the message box form exists: records calls for tests, otherwise shows the
// toolkit's box.
namespace {
SuperMsgRecorder* activeRecorder = nullptr;
}

// The newest recorder takes over. Destroying an older one later leaves the newer one active, but
// destroying the active one clears the pointer instead of bringing back an earlier recorder.
SuperMsgRecorder::SuperMsgRecorder() { activeRecorder = this; }
SuperMsgRecorder::~SuperMsgRecorder() {
    if (activeRecorder == this)
        activeRecorder = nullptr;
}

void SuperMsgRecorder::setNextAnswer(const QString& resultKey) { answers_.push_back(resultKey); }

std::vector<QString> SuperMsgRecorder::texts() const {
    std::vector<QString> out;
    for (const auto& c : calls_)
        out.push_back(c.Text);
    return out;
}

void ShowSuperMsg(QString Title, QString Text, QString ButtonSet, QString OptionKeys, QString IconKey,
                  QString& ResultKey) {
    if (activeRecorder) {
        activeRecorder->calls_.push_back({Title, Text, ButtonSet, OptionKeys, IconKey});
        // The call is recorded first, then answers are taken in the order they were queued; an
        // empty queue gives "myok".
        if (!activeRecorder->answers_.empty()) {
            ResultKey = activeRecorder->answers_.front();
            activeRecorder->answers_.erase(activeRecorder->answers_.begin());
        } else {
            ResultKey = QStringLiteral("myok");
        }
        return;
    }
    // Only the title and text reach this box; the button set, options and icon are not used, and
    // the key is always "myok".
    QMessageBox::information(nullptr, Title, Text);
    ResultKey = QStringLiteral("myok");
}

void InstallSuperMsgErrorReport() {
    platform::setErrorReport([](const QString& text) {
        // The result key is thrown away, because an error report only shows its text.
        QString key;
        ShowSuperMsg(QStringLiteral("错误"), text, QStringLiteral("myok"), QString(), QStringLiteral("stop"), key);
    });
}
