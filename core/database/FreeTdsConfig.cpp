/*
 * Reads FreeTDS's own configuration files the way FreeTDS parses them, and writes a private
 * one-section file for a login. configurationFiles() lists the candidate files in search order.
 * read() tries each section name in turn through readChain(), which layers each file's [global]
 * settings and then the server's section into one Configuration until a file holds that section.
 * Configuration can then render its settings as a section, which PrivateConfiguration writes to a
 * fresh temporary folder and points FREETDSCONF at for as long as it lives.
 * removeLeftOverConfigurations() deletes such folders that earlier runs left behind.
 */
#include "core/database/FreeTdsConfig.h"

#include "core/files/FileIo.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace database::freetds {
namespace {

// Blanks collapsed to one space and trimmed, as FreeTDS reads names and values.
QString collapsed(const QString& text) {
    return text.simplified();
}

struct Line {
    QString section; // set on a section header
    QString key;
    QString value;
};

// One line as FreeTDS reads it: comments start with ';' or '#' at the start of the line, and a value
// ends at the first ';' or '#'.
std::optional<Line> parseLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=');
    // Keys are lowercased and collapsed, so "  Check  Certificate Hostname = no ; x" gives key
    // "check certificate hostname" and value "no".
    QString key = collapsed(equals < 0 ? line : line.left(equals)).toLower();
    if (key.isEmpty())
        return std::nullopt;
    // A line without '=' whose text starts with '[' is a section header; the name runs to the
    // first ']', or to the end when there is none.
    if (key.startsWith(u'[')) {
        const qsizetype close = key.indexOf(u']');
        return Line{close < 0 ? key.mid(1) : key.mid(1, close - 1), {}, {}};
    }
    QString value = equals < 0 ? QString() : line.mid(equals + 1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u';' || value.at(i) == u'#') {
            value.truncate(i);
            break;
        }
    }
    return Line{{}, key, collapsed(value)};
}

void apply(QList<Setting>& settings, const Setting& setting) {
    // A later setting replaces an earlier one with the same key, so each key appears at most once
    // and the last file or section read wins.
    settings.removeIf([&](const Setting& s) { return s.key == setting.key; });
    settings.append(setting);
}

// Applies one section of one file; true when the file has it.
bool readSection(const QStringList& lines, const QString& path, const QString& section,
                 QList<Setting>& settings) {
    bool inside = false, found = false;
    for (const QString& raw : lines) {
        const auto line = parseLine(raw);
        if (!line)
            continue;
        // Only header lines carry a non-null section with no key; any other header closes the
        // section, so a section that appears twice in one file is applied both times.
        if (!line->section.isNull() && line->key.isEmpty()) {
            inside = line->section.compare(section, Qt::CaseInsensitive) == 0;
            found = found || inside;
        } else if (inside) {
            // The origin records the file and the section that was asked for, which the diagnostic
            // log prints beside each setting.
            apply(settings, {line->key, line->value, QStringLiteral("%1 [%2]").arg(path, section)});
        }
    }
    return found;
}

Configuration readChain(const QString& server, const QStringList& files) {
    Configuration c;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n');
        c.filesRead << path;
        readSection(lines, path, QStringLiteral("global"), c.settings);
        // Globals are read before the server's section, so the section overrides them. The first
        // file that has the section ends the search, and files after it are not read.
        if (!server.isEmpty() && readSection(lines, path, server, c.settings)) {
            c.section = server;
            break;
        }
    }
    return c;
}

} // namespace

// The files are in priority order: FREETDSCONF, then $FREETDS/etc/freetds.conf, then the user's
// own file, then the system file.
QStringList configurationFiles() {
    QStringList files;
    const QByteArray conf = qgetenv("FREETDSCONF");
    if (!conf.isNull())
        files << QString::fromLocal8Bit(conf);
    const QByteArray root = qgetenv("FREETDS");
    if (!root.isNull())
        files << QString::fromLocal8Bit(root) + QStringLiteral("/etc/freetds.conf");
    files << QDir::homePath() + QStringLiteral("/.freetds.conf");
    files << QStringLiteral("/etc/freetds/freetds.conf");
    return files;
}

std::optional<Setting> Configuration::value(const QString& key) const {
    for (const Setting& s : settings)
        if (s.key == key)
            return s;
    return std::nullopt;
}

// An unset or blank-free key gives "request" as the default; the value is returned lowercased.
QString Configuration::encryption() const {
    const auto s = value(QStringLiteral("encryption"));
    return s ? s->value.toLower() : QStringLiteral("request");
}

QString Configuration::privateSection(const QString& name, const QString& host,
                                      std::optional<int> port) const {
    QString text = u'[' + name + QStringLiteral("]\n");
    for (const Setting& s : settings) {
        // A port that is passed in replaces both the configured port and the instance, since
        // either one would otherwise decide the port.
        if (port && (s.key == QLatin1String("port") || s.key == QLatin1String("instance")))
            continue;
        text += QStringLiteral("\t%1 = %2\n").arg(s.key, s.value);
    }
    // A section of the administrator's that names a host makes the server's name an alias for it.
    if (!value(QStringLiteral("host")))
        text += QStringLiteral("\thost = %1\n").arg(host);
    if (port)
        text += QStringLiteral("\tport = %1\n").arg(*port);
    return text;
}

// The first name whose section is found wins. When none is found, the result is the last chain
// tried, which holds only the globals of every readable file.
Configuration read(const QStringList& sectionNames, const QStringList& files) {
    Configuration c;
    for (const QString& name : sectionNames) {
        c = readChain(name, files);
        if (!c.section.isEmpty())
            break;
    }
    if (sectionNames.isEmpty())
        c = readChain({}, files);
    return c;
}

void removeLeftOverConfigurations() {
    const QByteArray temp = QFile::encodeName(QDir::tempPath());
    DIR* dir = ::opendir(temp.constData());
    if (!dir)
        return;
    const QByteArrayView prefix("zttool-freetds-");
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        // "<process>-XXXXXX"; an older version's folders were named "XXXXXX" alone and count by their age.
        const QByteArrayView rest = name.sliced(prefix.size());
        const qsizetype dash = rest.indexOf('-');
        // For "4211-aB3xY9", the part before the dash, 4211, is the owning process and the suffix
        // after it has the required 6 characters. An old-style name with no dash is accepted as
        // is.
        bool ok = dash < 0;
        const qlonglong owner = dash < 0 ? 0 : rest.first(dash).toLongLong(&ok);
        if (!ok || (dash < 0 ? rest.size() : rest.size() - dash - 1) != 6 || (dash >= 0 && owner <= 0))
            continue;
        struct stat st;
        // Only a folder of this user's: other users' runs, and anything that is no folder, are not ours.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // An old-style folder is removed only when it is more than an hour old. A new-style folder
        // is removed only when files::isLeftOver() reports it for its owner's process and
        // modification time.
        if (dash < 0 ? std::time(nullptr) - st.st_mtime <= 3600
                     : !files::isLeftOver(static_cast<pid_t>(owner), st.st_mtime))
            continue;
        // The one file FreeTDS's settings went in; a folder holding anything else stays.
        const int folder =
            ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        ::unlinkat(folder, "freetds.conf", 0);
        ::close(folder);
        ::unlinkat(::dirfd(dir), entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

QString privateSectionName() {
    return QStringLiteral("zttool-connection");
}

// The folder name includes this process's id, which is how removeLeftOverConfigurations()
// identifies the owner of a folder later.
PrivateConfiguration::PrivateConfiguration(const QString& sectionText)
    : m_dir(QDir::tempPath() + QStringLiteral("/zttool-freetds-%1-XXXXXX").arg(::getpid())) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a folder for FreeTDS's settings: " +
                                 m_dir.errorString().toStdString());
    QFile file(m_dir.filePath(QStringLiteral("freetds.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(sectionText.toLocal8Bit()) < 0 ||
        !file.flush())
        throw std::runtime_error("cannot write FreeTDS's settings: " + file.errorString().toStdString());
    file.close();
    // The previous value is saved together with whether it was set at all. The destructor can then
    // tell an empty variable from an absent one.
    m_hadPrevious = qEnvironmentVariableIsSet("FREETDSCONF");
    m_previous = qgetenv("FREETDSCONF");
    qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
}

// The value restored is the one seen at construction. Overlapping instances must therefore be
// destroyed in the reverse order of their creation, or FREETDSCONF is left pointing at a removed
// file.
PrivateConfiguration::~PrivateConfiguration() {
    if (m_hadPrevious)
        qputenv("FREETDSCONF", m_previous);
    else
        qunsetenv("FREETDSCONF");
}

} // namespace database::freetds
