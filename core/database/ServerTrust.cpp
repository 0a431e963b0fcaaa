/*
 * Parses a server's DER certificate into what a person checks (subject, validity, colon-separated
 * SHA-256 fingerprint) and drives per-server pinning of that certificate for logins.
 * certificateFor returns a remembered certificate without contacting the server. Otherwise it
 * probes the server's pre-login, asks through CertificateTrust::confirm and remembers the
 * certificate on acceptance. pinned then rewrites the FreeTDS configuration to trust only that
 * certificate, which CertificateFile writes to a temporary PEM. When FreeTDS refuses a pinned
 * login, explainRefusal probes again and turns lost encryption, a changed certificate or an
 * expired validity into a TrustError that tells the user how to forget the remembered certificate.
 */
#include "core/database/ServerTrust.h"

#include "core/database/Database.h"
#include "core/database/ServerProbe.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace database {
namespace {

// Frees the held pointer with the given OpenSSL function when the holder leaves scope, so every
// early return or throw below releases it; a null pointer is skipped.
template <typename T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p)
            Free(p);
    }
};

// A null or unconvertible time gives an invalid QDateTime, which shownTime prints as "?" and
// explainRefusal's validity check skips. struct tm counts years from 1900 and months from 0, so
// tm_mon 0 becomes month 1.
QDateTime utcTime(const ASN1_TIME* time) {
    tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// Clearing ASN1_STRFLGS_ESC_MSB leaves bytes above 0x7F unescaped, so UTF-8 names come out as
// text. A BIO allocation or print failure gives an empty subject rather than an error.
QString subjectText(X509* certificate) {
    Owned<BIO, BIO_free_all> bio{BIO_new(BIO_s_mem())};
    if (!bio.p || X509_NAME_print_ex(bio.p, X509_get_subject_name(certificate), 0,
                                     XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so its length n is passed along with it.
    const long n = BIO_get_mem_data(bio.p, &data);
    return QString::fromUtf8(data, n);
}

QString shownTime(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("?");
}

// The settings FreeTDS would ask the server with; no certificate checks, since the certificate is what
// the question is about.
probe::TlsSettings askingAs(const QString& encryption) {
    probe::TlsSettings settings;
    settings.encryption = encryption;
    return settings;
}

// Only these two findings mean the server offered TLS and so may have presented a certificate
// worth pinning.
bool encrypts(probe::Encryption e) {
    return e == probe::Encryption::LoginOnly || e == probe::Encryption::Session;
}

QString forgetHint(const QString& server) {
    return QStringLiteral("运行 zttool --forget-certificate \"%1\" 忘记记住的证书").arg(server);
}

} // namespace

ServerCertificate ServerCertificate::fromDer(const QByteArray& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 advances bytes past what it parsed. Requiring it to stop exactly at the end rejects
    // trailing bytes as well as unparsable input, so der() always holds exactly one certificate.
    Owned<X509, X509_free> certificate{d2i_X509(nullptr, &bytes, der.size())};
    if (!certificate.p || bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        throw std::invalid_argument("not one X.509 certificate");
    ServerCertificate c;
    c.m_der = der;
    c.m_subject = subjectText(certificate.p);
    c.m_notBefore = utcTime(X509_get0_notBefore(certificate.p));
    c.m_notAfter = utcTime(X509_get0_notAfter(certificate.p));
    // The 32-byte digest becomes 64 upper-case hex digits, then 32 pairs joined by ':', such as
    // "AB:0C:…".
    const QByteArray hash = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper();
    QStringList pairs;
    for (qsizetype i = 0; i < hash.size(); i += 2)
        pairs << QString::fromLatin1(hash.mid(i, 2));
    c.m_sha256 = pairs.join(u':');
    return c;
}

// Base64 is wrapped at 64 characters, each line ending in '\n'. A 1000-byte DER gives 1336
// characters: 20 full lines and one of 56.
QByteArray ServerCertificate::pem() const {
    const QByteArray base64 = m_der.toBase64();
    QByteArray text = "-----BEGIN CERTIFICATE-----\n";
    for (qsizetype i = 0; i < base64.size(); i += 64)
        text += base64.mid(i, 64) + '\n';
    return text + "-----END CERTIFICATE-----\n";
}

namespace trust {

// Only surrounding blanks are removed, so " db1 " and "db1" share one remembered certificate.
QString serverKey(const QString& typed) {
    return typed.trimmed();
}

// Pins only when encryption is not "off" and no "ca file" value is configured.
bool applies(const freetds::Configuration& configuration) {
    return configuration.encryption() != QLatin1String("off") &&
           !configuration.value(QStringLiteral("ca file"));
}

std::optional<ServerCertificate> certificateFor(CertificateTrust& trust, const QString& server,
                                                const Route& route) {
    const QString key = serverKey(server);
    // A stored certificate that no longer parses stops the login instead of falling back to
    // asking, so damaged storage never leads to trusting whatever the server presents now.
    if (const auto der = trust.remembered(key)) {
        try {
            return ServerCertificate::fromDer(*der);
        } catch (const std::invalid_argument&) {
            throw TrustError(QStringLiteral("记住的服务器 %1 的证书已损坏，登录已停止，密码未发送。\r%2，"
                                            "再次登录时确认服务器的证书。")
                                 .arg(key, forgetHint(key)));
        }
    }
    const QString encryption = route.configuration.encryption();
    // The probe asks with the configuration's own encryption setting, so it sees what FreeTDS's
    // login would be offered.
    const probe::Finding finding = probe::examine(route.host, route.port, askingAs(encryption));
    // No TLS or no certificate: nothing is pinned and the login goes on as configured.
    if (!encrypts(finding.encryption) || finding.certificate.isEmpty())
        return std::nullopt;
    std::optional<ServerCertificate> presented;
    try {
        presented = ServerCertificate::fromDer(finding.certificate);
    } catch (const std::invalid_argument&) {
        // Nothing a person could check; FreeTDS's own handshake fails on it as it always did.
        return std::nullopt;
    }
    const ServerCertificate& certificate = *presented;
    // confirm comes before remember, so a declined certificate is never stored.
    if (!trust.confirm(key, certificate))
        throw TrustError(QStringLiteral("未信任服务器 %1 的证书，登录已取消，密码未发送。").arg(key));
    trust.remember(key, certificate.der());
    return certificate;
}

freetds::Configuration pinned(const freetds::Configuration& configuration, const QString& certificateFile) {
    freetds::Configuration c = configuration;
    const QString origin = QStringLiteral("the certificate remembered for the server");
    // Each key's existing entries are removed before the new one is appended, so each of the three
    // ends up with exactly one entry, whatever the configuration held.
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("encryption"), QStringLiteral("require")},
          std::pair{QStringLiteral("ca file"), certificateFile},
          std::pair{QStringLiteral("check certificate hostname"), QStringLiteral("no")}}) {
        c.settings.removeIf([&](const freetds::Setting& s) { return s.key == key; });
        c.settings.append({key, value, origin});
    }
    return c;
}

std::optional<TrustError> explainRefusal(const QString& server, const Route& route,
                                         const ServerCertificate& remembered) {
    const QString key = serverKey(server);
    // Asks with "require" whatever the configuration says, to learn what the server offers now.
    // The checks then run in order: encryption gone, server not askable, different certificate,
    // and finally the remembered certificate's validity.
    const probe::Finding finding =
        probe::examine(route.host, route.port, askingAs(QStringLiteral("require")));
    if (finding.encryption == probe::Encryption::Missing || finding.encryption == probe::Encryption::None)
        return TrustError(
            QStringLiteral(
                "服务器 %1 以前提供加密连接，这次却回答不支持加密。为保护密码，登录已停止，密码未发送。"
                "\r这可能是网络中有人冒充服务器。请向服务器管理员核实；\r若服务器确实已停用加密，"
                "%2后再登录。")
                .arg(key, forgetHint(key)));
    if (!encrypts(finding.encryption) || finding.certificate.isEmpty())
        return std::nullopt;
    // DER bytes are compared byte for byte. An unparsable new certificate still produces the
    // message, with "?" as its fingerprint.
    if (finding.certificate != remembered.der()) {
        QString presented = QStringLiteral("?");
        try {
            presented = ServerCertificate::fromDer(finding.certificate).sha256();
        } catch (const std::invalid_argument&) {
        }
        return TrustError(
            QStringLiteral(
                "服务器 %1 出示的证书与记住的不同，登录已停止，密码未发送。\r记住的证书 SHA-256 指纹：%2"
                "\r新证书 SHA-256 指纹：%3\r请向服务器管理员核实新证书（服务器重新生成证书时会变）；"
                "无误后%4，再次登录时确认新证书。")
                .arg(key, remembered.sha256(), presented, forgetHint(key)));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An invalid bound is skipped, so an unknown validity never stops a login.
    if ((remembered.notAfter().isValid() && now > remembered.notAfter()) ||
        (remembered.notBefore().isValid() && now < remembered.notBefore()))
        return TrustError(
            QStringLiteral("服务器 %1 的证书不在有效期内（%2 至 %3 UTC），登录已停止，密码未发送。"
                           "\r请服务器管理员更换证书；之后%4，再次登录时确认新证书。")
                .arg(key, shownTime(remembered.notBefore()), shownTime(remembered.notAfter()),
                     forgetHint(key)));
    return std::nullopt;
}

CertificateFile::CertificateFile(const ServerCertificate& certificate)
    : m_dir(QDir::tempPath() + QStringLiteral("/zttool-certificate-XXXXXX")) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a folder for the server's certificate: " +
                                 m_dir.errorString().toStdString());
    m_path = m_dir.filePath(QStringLiteral("server.pem"));
    // simplified() differs from the path when it has leading or trailing blanks or any blank other
    // than a single space. "/tmp/a b/server.pem" passes; a doubled space or a tab throws.
    if (m_path.contains(u';') || m_path.contains(u'#') || m_path != m_path.simplified())
        throw std::runtime_error("FreeTDS's configuration cannot name the certificate file " +
                                 m_path.toStdString());
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(certificate.pem()) < 0 ||
        !file.flush())
        throw std::runtime_error("cannot write the server's certificate: " +
                                 file.errorString().toStdString());
}

QString firstContactQuestion(const QString& server, const ServerCertificate& certificate) {
    // '\r' separates the lines of the question; the server name is shown trimmed, as it is keyed.
    return QStringLiteral("首次连接服务器 %1，它出示的证书：%2\r有效期：%3 至 %4（UTC）\rSHA-256 指纹：%5"
                          "\r请向服务器管理员核实指纹。信任并记住此证书，继续登录吗？")
        .arg(serverKey(server), certificate.subject(), shownTime(certificate.notBefore()),
             shownTime(certificate.notAfter()), certificate.sha256());
}

} // namespace trust
} // namespace database
