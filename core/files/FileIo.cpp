#include "core/files/FileIo.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

int nextSyncFailure = 0;

class Descriptor {
public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const QByteArray& path, int flags, mode_t mode = 0) {
        do
            m_fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOCTTY, mode);
        while (m_fd < 0 && errno == EINTR);
        return m_fd >= 0;
    }
    int get() const { return m_fd; }
    // Closing can report a write error that the file system held back until then.
    int close() { return ::close(std::exchange(m_fd, -1)) == 0 ? 0 : errno; }

private:
    int m_fd = -1;
};

int kindError(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
}

// The tool opens its files for writing even to read them, as the record files were; a file that
// grants write to no one is refused by its bits, so that a superuser does not slip past them.
bool readOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool inGroup(gid_t gid) {
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

bool bitsPermitWriting(const struct stat& st) {
    if (st.st_uid == ::geteuid())
        return st.st_mode & S_IWUSR;
    if (inGroup(st.st_gid))
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

QByteArray directoryOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : file.left(slash);
}

QByteArray nameOf(const QByteArray& file) {
    return file.mid(file.lastIndexOf('/') + 1);
}

// "<dir>/.<name>.zttool-save-<pid>-<random>": hidden, and telling whose save made it.
QByteArray temporaryPrefix(const QByteArray& name) {
    return '.' + name + ".zttool-save-";
}

// The process that made a temporary of that name, or 0 when the rest of the name is not of this
// tool's making.
pid_t temporaryOwner(QByteArrayView rest) {
    const qsizetype dash = rest.indexOf('-');
    if (dash <= 0 || dash > 10 || dash == rest.size() - 1 || rest.size() - dash - 1 > 13)
        return 0;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool digit = c >= '0' && c <= '9';
        if (i < dash ? !digit : i > dash && !digit && !(c >= 'a' && c <= 'z'))
            return 0;
    }
    bool ok = false;
    const qlonglong pid = rest.first(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// A save takes far less; past this a temporary is stale even where its process number lives on in
// another program, or the save came from another machine sharing the folder.
constexpr std::time_t kStaleAfterSeconds = 3600;

// Reads to the end, or to maxBytes when that is not negative. A file of `expected` bytes is read
// straight into a buffer of its size; one that has grown since grows the buffer as it comes.
int readUpTo(int fd, QByteArray& out, qint64 maxBytes, qint64 expected) {
    const qint64 limit = maxBytes < 0 ? std::numeric_limits<qsizetype>::max() : maxBytes;
    // One byte over the size, so that the read that finds the end needs no larger buffer.
    out.resize(static_cast<qsizetype>(std::min<qint64>(limit, std::max<qint64>(expected, 4095) + 1)));
    qsizetype done = 0;
    while (done < limit) {
        if (done == out.size())
            out.resize(static_cast<qsizetype>(std::min<qint64>(limit, qint64(done) * 2)));
        const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return errno;
        }
        if (n == 0)
            break;
        done += n;
    }
    out.truncate(done);
    if (out.capacity() > done + 4096)
        out.squeeze();
    return 0;
}

int writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

int sync(int fd) {
    if (const int injected = std::exchange(nextSyncFailure, 0))
        return injected;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int rewriteInPlace(const QByteArray& target, const QByteArray& bytes, Privacy privacy) {
    Descriptor fd;
    if (!fd.open(target, O_RDWR | O_NONBLOCK))
        return errno;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (const int error = kindError(st))
        return error;
    // Narrowed before the new bytes arrive, so that they are never readable by others.
    if (privacy == Privacy::OwnerOnly) {
        if (st.st_uid != ::geteuid())
            return kForeignFile;
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return errno;
    }
    QByteArray old;
    if (const int error = readUpTo(fd.get(), old, -1, st.st_size))
        return error;
    // The space for longer contents is taken first, so that running out of it changes nothing.
    if (bytes.size() > old.size()) {
        if (const int error = ::posix_fallocate(fd.get(), 0, bytes.size())) {
            if (::ftruncate(fd.get(), old.size()) != 0)
                return errno;
            return error;
        }
    }
    int error = writeAll(fd.get(), bytes);
    if (!error)
        error = sync(fd.get());
    // Cut only once the new contents are safe: the old bytes can then still go back into their
    // own space.
    if (!error && bytes.size() < old.size()) {
        if (::ftruncate(fd.get(), bytes.size()) != 0)
            error = errno;
        else
            error = sync(fd.get());
    }
    if (error) {
        // The old bytes go back into the space they held; the error reported is the first one.
        if (writeAll(fd.get(), old) == 0 && ::ftruncate(fd.get(), old.size()) == 0)
            ::fsync(fd.get());
        return error;
    }
    return fd.close();
}

// The rename has already put the new contents in place; a directory that cannot be synced makes
// it less durable but no less done, so this is not reported as a failed save.
void syncDirectory(const QByteArray& dir) {
    Descriptor fd;
    if (fd.open(dir, O_RDONLY | O_DIRECTORY))
        ::fsync(fd.get());
}

} // namespace

QString fileErrorText(int error) {
    switch (error) {
    case kNotRegularFile:
        return QStringLiteral("不是普通文件");
    case kReadOnlyFile:
        return QStringLiteral("文件是只读的");
    case kForeignFile:
        return QStringLiteral("文件或其链接目标属于其他用户");
    case ENOSPC:
        return QStringLiteral("磁盘空间不足");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("只读文件系统");
    case EISDIR:
        return QStringLiteral("是一个目录");
    case ENOENT:
        return QStringLiteral("文件或目录不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一项不是目录");
    case EIO:
        return QStringLiteral("输入输出错误");
    case EFBIG:
        return QStringLiteral("文件太大");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case ELOOP:
        return QStringLiteral("符号链接层数过多");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正在使用中");
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

int readFile(const QString& path, QByteArray& bytes, qint64 maxBytes, ReadAccess access) {
    bytes.clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return errno;
    if (const int error = kindError(st))
        return error;
    if (access == ReadAccess::ReadWrite && readOnly(st))
        return kReadOnlyFile;
    Descriptor fd;
    // Non-blocking, should a FIFO have taken the name since the check. A read-only medium is no
    // read-only file: what it holds is read from it.
    if (!fd.open(name, (access == ReadAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK) &&
        !(access == ReadAccess::ReadWrite && errno == EROFS && fd.open(name, O_RDONLY | O_NONBLOCK)))
        return errno;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (const int error = kindError(st))
        return error;
    return readUpTo(fd.get(), bytes, maxBytes, st.st_size);
}

bool permitsWriting(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    return ::stat(name.constData(), &st) == 0 && bitsPermitWriting(st) &&
           ::access(name.constData(), W_OK) == 0;
}

int replaceFile(const QString& path, const QByteArray& bytes, mode_t newFileMode, Privacy privacy) {
    QByteArray target = QFile::encodeName(path);
    struct stat old;
    const bool link = ::lstat(target.constData(), &old) == 0 && S_ISLNK(old.st_mode);
    if (link) {
        if (char* resolved = ::realpath(target.constData(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    if (exists) {
        if (const int error = kindError(old))
            return error;
        if (readOnly(old))
            return kReadOnlyFile;
        // Written through a link, the bytes would land in a file whose owner decides who reads them.
        if (privacy == Privacy::OwnerOnly && (link || old.st_nlink > 1) && old.st_uid != ::geteuid())
            return kForeignFile;
        // A rename would part the names of a file with several: the others would keep the old
        // contents, an old password among them.
        if (old.st_nlink > 1)
            return rewriteInPlace(target, bytes, privacy);
    }

    const QByteArray directory = directoryOf(target);
    struct stat dir;
    if (::stat(directory.constData(), &dir) == 0 && !bitsPermitWriting(dir))
        return exists ? rewriteInPlace(target, bytes, privacy) : EACCES;
    removeStaleTemporaries(QFile::decodeName(target));

    const mode_t mode = privacy == Privacy::OwnerOnly ? S_IRUSR | S_IWUSR : newFileMode;
    const QByteArray prefix =
        directory + '/' + temporaryPrefix(nameOf(target)) + QByteArray::number(::getpid()) + '-';
    Descriptor fd;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (fd.open(temporary, O_WRONLY | O_CREAT | O_EXCL, mode) || errno != EEXIST)
            break;
    }
    if (fd.get() < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM))
            return rewriteInPlace(target, bytes, privacy);
        return error;
    }
    const auto discard = [&](int error) {
        if (fd.get() >= 0)
            fd.close();
        ::unlink(temporary.constData());
        return error;
    };

    if (privacy == Privacy::OwnerOnly) {
        // Exactly the owner's, whatever the umask took away.
        if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return discard(errno);
    } else if (exists) {
        // Only a privileged process may give a file away; otherwise the group alone, where the
        // caller belongs to it, and failing that the new file stays the caller's.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM)
                return discard(errno);
            if (::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
                return discard(errno);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
            return discard(errno);
    }
    if (const int error = writeAll(fd.get(), bytes))
        return discard(error);
    if (const int error = sync(fd.get()))
        return discard(error);
    if (const int error = fd.close())
        return discard(error);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return discard(errno);

    syncDirectory(directory);
    return 0;
}

void removeStaleTemporaries(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray prefix = temporaryPrefix(nameOf(file));
    DIR* dir = ::opendir(directoryOf(file).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const pid_t owner = temporaryOwner(name.sliced(prefix.size()));
        struct stat st;
        if (owner == 0 || ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || !isLeftOver(owner, st.st_mtime))
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool isLeftOver(pid_t owner, std::time_t modified) {
    if (owner == ::getpid())
        return true;
    if (::kill(owner, 0) != 0 && errno == ESRCH)
        return true;
    return std::time(nullptr) - modified > kStaleAfterSeconds;
}

void failNextSyncForTesting(int error) {
    nextSyncFailure = error;
}

} // namespace files
