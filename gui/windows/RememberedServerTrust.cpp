/*
 * Adapts the tool to database::CertificateTrust. remembered and remember pass straight to the
 * certificates kept through the local store, and confirm asks the user about a server's
 * certificate with a yes/no message box.
 */
#include "gui/windows/RememberedServerTrust.h"

#include "gui/application/Application.h"
#include "gui/messagebox/MessageBox.h"

std::optional<QByteArray> RememberedServerTrust::remembered(const QString& server) const {
    return m_certificates.find(server);
}

void RememberedServerTrust::remember(const QString& server, const QByteArray& der) {
    m_certificates.remember(server, der);
}

bool RememberedServerTrust::confirm(const QString& server, const database::ServerCertificate& certificate) {
    // The user reads the question; the hourglass of the login is not theirs to wait on.
    gui::setDefaultCursor();
    // Only the "myok" key counts as trust; any other key, the empty one included, refuses.
    const bool accepted =
        showMessageBox(QStringLiteral("确认服务器证书"),
                       database::trust::firstContactQuestion(server, certificate), QStringLiteral("myyesno"),
                       QStringLiteral("initiatcancel"), QStringLiteral("question")) == QLatin1String("myok");
    // The hourglass comes back whatever the answer was.
    gui::setHourglassCursor();
    return accepted;
}
