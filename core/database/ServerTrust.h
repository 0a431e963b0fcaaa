#pragma once

#include "core/database/FreeTdsConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Trust on first use for each server's TLS certificate. The login the tool sends is usually the server's
// highest credential, and TDS scrambles the password by a fixed byte transform, so a login packet that
// an attacker on the path reads is the password. FreeTDS checks a certificate only against a CA file,
// and a SQL Server usually runs a certificate it made for itself. So the tool remembers, per server name
// as typed, the certificate the user accepted at the first login, and hands it to FreeTDS as the one
// trusted certificate of that connection, with encryption required: FreeTDS itself then refuses a
// stripped encryption or another certificate on the very connection that carries the password.
namespace database {

struct Route;

// A server's certificate as it crossed the wire (DER), with what a person checks it by.
class ServerCertificate {
public:
    // Throws std::invalid_argument when the bytes are not one X.509 certificate.
    static ServerCertificate fromDer(const QByteArray& der);

    const QByteArray& der() const { return m_der; }
    QString subject() const { return m_subject; }
    QDateTime notBefore() const { return m_notBefore; }
    QDateTime notAfter() const { return m_notAfter; }
    // The SHA-256 of the DER bytes, as upper-case hexadecimal pairs joined by colons.
    QString sha256() const { return m_sha256; }
    QByteArray pem() const;

private:
    QByteArray m_der;
    QString m_subject;
    QDateTime m_notBefore;
    QDateTime m_notAfter;
    QString m_sha256;
};

// Where the remembered certificates live and how the user is asked about a new one. The tool's window
// gives its own; a connection without one trusts as FreeTDS's configuration says, as it always did.
class CertificateTrust {
public:
    virtual ~CertificateTrust() = default;
    // The certificate (DER) remembered for the server name, if any.
    virtual std::optional<QByteArray> remembered(const QString& server) const = 0;
    // Throws when it cannot be kept: the login then stops.
    virtual void remember(const QString& server, const QByteArray& der) = 0;
    // Asks the user whether the certificate a server presents for the first time is the server's.
    virtual bool confirm(const QString& server, const ServerCertificate& certificate) = 0;
};

// A login stopped before the password was sent, for a reason the user has to act on: the text is the
// message to show. Not a lost connection: nothing was sent that could have run.
class TrustError : public std::runtime_error {
public:
    explicit TrustError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace trust {

// The key a server is remembered under: the name as typed, blanks around it removed. Names compare
// without regard to case, as host and instance names do.
QString serverKey(const QString& typed);

// Whether the tool pins the certificate under this configuration. The administrator's explicit
// choices win: "encryption = off" and a configured "ca file" behave as FreeTDS makes them behave.
bool applies(const freetds::Configuration& configuration);

// The certificate FreeTDS is to trust for this login. A remembered one is taken as it is, without a
// word to the server. For a server without one, the server's pre-login is asked (never a login) and,
// when it offers TLS, the user is asked about its certificate, which is remembered on acceptance.
// Nothing for a server that offers no encryption or cannot be asked (the login then goes as it
// always did). Throws TrustError when the user declines.
std::optional<ServerCertificate> certificateFor(CertificateTrust& trust, const QString& server,
                                                const Route& route);

// The configuration with the pinned certificate: encryption required, the certificate file as the CA
// file and the host-name check off (a self-made certificate names no host the user types).
freetds::Configuration pinned(const freetds::Configuration& configuration, const QString& certificateFile);

// Why FreeTDS refused a login with a pinned certificate, when the server's pre-login shows it: no
// encryption offered any more, or another certificate. Nothing when the server could not be asked or
// presents the remembered certificate (the refusal had another cause).
std::optional<TrustError> explainRefusal(const QString& server, const Route& route,
                                         const ServerCertificate& remembered);

// The question the user is asked at a server's first login: the certificate's subject, validity and
// SHA-256 fingerprint, one to a line.
QString firstContactQuestion(const QString& server, const ServerCertificate& certificate);

// The pinned certificate as a PEM file of its own, for as long as FreeTDS may read it.
class CertificateFile {
public:
    // Throws std::runtime_error when it cannot be written, or when its path is one FreeTDS's
    // configuration cannot hold (a ';' or '#' starts a comment there).
    explicit CertificateFile(const ServerCertificate& certificate);
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace trust
} // namespace database
