#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QTemporaryDir>

#include <optional>

// The administrator's FreeTDS configuration (freetds.conf), read the way FreeTDS reads it for a server.
// FreeTDS's ODBC driver reads that file only for a server named by a section of its own (SERVERNAME=),
// never for a connection that names its host (SERVER=), which is how the tool connects. The tool
// therefore reads the configuration itself and hands FreeTDS one section of its own that holds the
// settings in force for the server, so that every setting of the file (encryption, ca file, check
// certificate hostname, enable tls v1, ...) takes effect as it would for FreeTDS's own tools.
namespace database::freetds {

// One setting as FreeTDS reads it: the name in lower case with its blanks collapsed, the value with
// its blanks collapsed and without a trailing comment, and where it was written, for the diagnostic log.
struct Setting {
    QString key;
    QString value;
    QString origin; // "file [section]"
};

// The files FreeTDS looks at, in its order: $FREETDSCONF, $FREETDS/etc/freetds.conf,
// ~/.freetds.conf, then the system's /etc/freetds/freetds.conf.
QStringList configurationFiles();

// The settings in force for a server, as FreeTDS decides them: it reads the files in order, applying
// each one's [global] section, until one of them has a section named after the server (compared without
// regard to case), which then applies over them and ends the search. Later settings of the same name
// replace earlier ones.
struct Configuration {
    QList<Setting> settings; // in the order FreeTDS applies them, each name once
    QString section;         // the server's section that was found, empty when none
    QStringList filesRead;

    std::optional<Setting> value(const QString& key) const;
    // The setting FreeTDS's encryption level comes from; "request" when none is written.
    QString encryption() const;
    // A section in FreeTDS's syntax that applies these settings to one server, for a private file.
    QString privateSection(const QString& name, const QString& host, std::optional<int> port) const;
};

// sectionNames: the names the server may have a section under, the first one tried first (the server
// as typed, then its host alone, as FreeTDS's own tools try them).
Configuration read(const QStringList& sectionNames, const QStringList& files = configurationFiles());

// Points FreeTDS at a private file holding one section, for as long as it lives: $FREETDSCONF names the
// file, and is put back as it was afterwards. FreeTDS reads the file while the ODBC driver connects. The
// file lies in a folder of its own named after this process, zttool-freetds-<process>-XXXXXX.
class PrivateConfiguration {
public:
    // Throws std::runtime_error when the file cannot be written.
    PrivateConfiguration(const QString& sectionText);
    ~PrivateConfiguration();
    PrivateConfiguration(const PrivateConfiguration&) = delete;
    PrivateConfiguration& operator=(const PrivateConfiguration&) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Removes the folders of private files (zttool-freetds-<process>-XXXXXX in the temporary folder) that runs
// of the tool killed while FreeTDS connected left behind: only this user's, only those whose process has
// ended (files::isLeftOver()), and only the file the tool put there. Called at the start.
void removeLeftOverConfigurations();

// The name of the section that the tool's connections use in the private file.
QString privateSectionName();

} // namespace database::freetds
