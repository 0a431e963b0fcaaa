#include "core/files/LocalFiles.h"

#include "core/files/FileIo.h"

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

} // namespace

bool canCreateFilesIn(const QString& dir) {
    return QFileInfo(dir).isDir() && permitsWriting(dir);
}

QString localFilesDirectory(const QString& executableDir, const QString& dataDir,
                            const QStringList& fileNames, FolderRule rule) {
    if (rule == FolderRule::BesideTheProgramFirst &&
        (dataDir.isEmpty() || holdsAny(executableDir, fileNames) || canCreateFilesIn(executableDir)))
        return executableDir;
    // Made here so that the first save finds it; if it cannot be made, that save reports the file.
    const QString dir = QDir::cleanPath(dataDir);
    if (!QFileInfo(dir).exists()) {
        QDir().mkpath(QFileInfo(dir).path());
        const QByteArray name = QFile::encodeName(dir);
        // Exactly the owner's, whatever the umask says.
        if (::mkdir(name.constData(), S_IRWXU) == 0)
            ::chmod(name.constData(), S_IRWXU);
    }
    return dir;
}

} // namespace files
