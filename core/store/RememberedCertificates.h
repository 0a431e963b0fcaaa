#pragma once

#include "core/store/LocalStore.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace store {

// The certificates of the servers whose first login the user accepted, one per server name, in
// servercerts.pem beside the tool's other files. Each entry is a line "server=" with the name as
// typed (blanks around it removed, percent-encoded) and the certificate in PEM below it; names compare
// without regard to case. The file decides whom the database password is sent to, so it is written as
// the password files are: mode 0600, a whole new file renamed over the old one, never through a link
// to a file of another user. Errors are StoreError exceptions that name the file.
class RememberedCertificates {
public:
    explicit RememberedCertificates(const LocalStore& store);

    static QString fileName();
    QString path() const { return m_path; }

    // The certificate (DER) remembered for the server, if any.
    std::optional<QByteArray> find(const QString& server) const;
    // Remembers the certificate for the server, in place of any it had.
    void remember(const QString& server, const QByteArray& der) const;
    // Forgets the server's certificate; false when none was remembered.
    bool forget(const QString& server) const;

private:
    struct Entry {
        QString server;
        QByteArray der;
    };
    QList<Entry> read() const;
    void write(const QList<Entry>& entries) const;

    QString m_path;
};

} // namespace store
