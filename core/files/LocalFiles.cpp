#include "core/files/LocalFiles.h"

#include "core/files/FileIo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace files {
namespace {

// Any entry of the name counts, a dangling link too, and so does a name that cannot be looked up:
// where the files may be, the folder is theirs, and a file that cannot be read is reported rather
// than passed over for an empty password elsewhere.
bool holdsAny(const QString& dir, const QStringList& fileNames) {
    for (const QString& name : fileNames) {
        struct stat st;
        if (::lstat(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), &st) == 0 ||
            (errno != ENOENT && errno != ENOTDIR))
            return true;
    }
    return false;
}

// Made here so that the first save finds it; if it cannot be made, that save reports the file.
void makePrivateFolder(const QString& dir) {
    if (QFileInfo(dir).exists())
        return;
    QDir().mkpath(QFileInfo(dir).path());
    const QByteArray name = QFile::encodeName(dir);
    // Exactly the owner's, whatever the umask says.
    if (::mkdir(name.constData(), S_IRWXU) == 0)
        ::chmod(name.constData(), S_IRWXU);
}

} // namespace

bool canCreateFilesIn(const QString& dir) {
    return QFileInfo(dir).isDir() && permitsWriting(dir);
}

QString copyDataFolder(const QString& executableDir, const QString& dataDir) {
    const QString canonical = QFileInfo(executableDir).canonicalFilePath();
    const QByteArray key =
        QCryptographicHash::hash(
            QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(executableDir) : canonical),
            QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QDir::cleanPath(dataDir) + QStringLiteral("/copies/") + QString::fromLatin1(key);
}

LocalFolder localFolder(const QString& executableDir, const QString& dataDir, const QStringList& fileNames,
                        FolderRule rule) {
    if (rule == FolderRule::DataFolderOnly) {
        makePrivateFolder(QDir::cleanPath(dataDir));
        return {QDir::cleanPath(dataDir), {}};
    }
    if (dataDir.isEmpty() || holdsAny(executableDir, fileNames))
        return {executableDir, {}};
    const QString own = copyDataFolder(executableDir, dataDir);
    if (holdsAny(own, fileNames))
        return {own, {}};
    if (canCreateFilesIn(executableDir))
        return {executableDir, {}};
    const QString shared = QDir::cleanPath(dataDir);
    makePrivateFolder(shared);
    makePrivateFolder(shared + QStringLiteral("/copies"));
    makePrivateFolder(own);
    return {own, holdsAny(shared, fileNames) ? shared : QString()};
}

QString localFilesDirectory(const QString& executableDir, const QString& dataDir,
                            const QStringList& fileNames, FolderRule rule) {
    return localFolder(executableDir, dataDir, fileNames, rule).folder;
}

} // namespace files
