#pragma once

#include "core/database/ServerTrust.h"
#include "core/store/RememberedCertificates.h"

// The window's trust in servers' certificates: those remembered in the tool's folder, and a question
// through the tool's message box at a server's first login.
class RememberedServerTrust : public database::CertificateTrust {
public:
    explicit RememberedServerTrust(const store::LocalStore& store) : m_certificates(store) {}

    std::optional<QByteArray> remembered(const QString& server) const override;
    void remember(const QString& server, const QByteArray& der) override;
    bool confirm(const QString& server, const database::ServerCertificate& certificate) override;

private:
    store::RememberedCertificates m_certificates;
};
