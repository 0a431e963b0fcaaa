/*
 * Keeps one DER certificate per server name in a PEM text file. read() parses the whole file into
 * entries, and find, remember and forget each call it afresh, so each call sees the file as it is
 * now. remember and forget change that list and pass it to write(), which rebuilds the whole text
 * and replaces the file with owner-only permissions. Server names compare trimmed and without
 * regard to case.
 */
#include "core/store/RememberedCertificates.h"

#include "core/files/FileIo.h"
#include "core/store/StoreError.h"

#include <QUrl>

#include <cerrno>

#include <sys/stat.h>

namespace store {
namespace {

const QByteArray kServerPrefix = "server=";
const QByteArray kBegin = "-----BEGIN CERTIFICATE-----";
const QByteArray kEnd = "-----END CERTIFICATE-----";

QString key(const QString& server) {
    return server.trimmed();
}

bool sameServer(const QString& a, const QString& b) {
    return key(a).compare(key(b), Qt::CaseInsensitive) == 0;
}

} // namespace

RememberedCertificates::RememberedCertificates(const LocalStore& store)
    : m_path(store.filePath(fileName())) {}

QString RememberedCertificates::fileName() {
    return QStringLiteral("servercerts.pem");
}

QList<RememberedCertificates::Entry> RememberedCertificates::read() const {
    QByteArray bytes;
    const int error = files::readFile(m_path, bytes);
    // A missing file, or a path through something that is not a folder, means nothing is
    // remembered yet; any other read error is thrown.
    if (error == ENOENT || error == ENOTDIR)
        return {};
    if (error)
        fail(QStringLiteral("无法读取服务器证书文件 %1：%2").arg(shown(m_path), files::fileErrorText(error)));
    QList<Entry> entries;
    std::optional<QString> server;
    QByteArray base64;
    bool inside = false;
    // Lines are trimmed, so CR LF endings read like LF. The base64 between BEGIN and END is
    // gathered and decoded at END, and the server name is reset there, so a certificate without
    // its own "server=" line before it is dropped.
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith(kServerPrefix)) {
            server = QUrl::fromPercentEncoding(line.mid(kServerPrefix.size()));
        } else if (line == kBegin) {
            inside = true;
            base64.clear();
        } else if (line == kEnd) {
            const auto der = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            // A damaged entry is kept out; its server is asked about again at the next login.
            if (inside && server && der && !der.decoded.isEmpty())
                entries.append({*server, der.decoded});
            inside = false;
            server.reset();
        } else if (inside) {
            base64 += line;
        }
    }
    return entries;
}

void RememberedCertificates::write(const QList<Entry>& entries) const {
    QByteArray text =
        "# Certificates of SQL Servers that this user of zttool accepted at their first login.\n"
        "# zttool --forget-certificate SERVER removes one.\n";
    for (const Entry& entry : entries) {
        // Percent-encoding keeps line breaks out of the name but leaves space, backslash and comma
        // as they are; read() decodes it.
        text += kServerPrefix + QUrl::toPercentEncoding(entry.server, " \\,") + '\n' + kBegin + '\n';
        const QByteArray base64 = entry.der.toBase64();
        // The base64 is cut into lines of 64 characters.
        for (qsizetype i = 0; i < base64.size(); i += 64)
            text += base64.mid(i, 64) + '\n';
        text += kEnd + '\n';
    }
    if (const int error = files::replaceFile(m_path, text, S_IRUSR | S_IWUSR, files::Privacy::OwnerOnly))
        fail(QStringLiteral("无法写入服务器证书文件 %1：%2").arg(shown(m_path), files::fileErrorText(error)));
}

std::optional<QByteArray> RememberedCertificates::find(const QString& server) const {
    for (const Entry& entry : read())
        if (sameServer(entry.server, server))
            return entry.der;
    return std::nullopt;
}

void RememberedCertificates::remember(const QString& server, const QByteArray& der) const {
    QList<Entry> entries = read();
    entries.removeIf([&](const Entry& e) { return sameServer(e.server, server); });
    // Any entry for the same server, in any letter case, is dropped first, and the trimmed name is
    // stored, so there is one entry per server.
    entries.append({key(server), der});
    write(entries);
}

bool RememberedCertificates::forget(const QString& server) const {
    QList<Entry> entries = read();
    if (entries.removeIf([&](const Entry& e) { return sameServer(e.server, server); }) == 0)
        return false;
    write(entries);
    return true;
}

} // namespace store
