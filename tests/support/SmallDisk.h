#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace small_disk_detail {

// Mounts made after this are the process's own and vanish with it, also when it is killed.
inline void privateMounts() {
    static const bool done =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)done;
}

} // namespace small_disk_detail

// A filesystem of its own for one test, to fill up or make read-only (a full disk, a write-protected
// stick): a tmpfs of 16 pages and 64 inodes on a directory of its own, so that tests running side by
// side never share one; unmounted when the test ends, and with the process should it not end.
class SmallDisk {
public:
    SmallDisk() : m_mountPoint(QDir::tempPath() + "/zttool-disk-XXXXXX") {
        if (::geteuid() == 0)
            small_disk_detail::privateMounts();
        if (!m_mountPoint.isValid()) {
            m_reason = "no temporary directory for the mount point";
        } else if (::geteuid() != 0) {
            m_reason =
                "mounting a small tmpfs needs root; this test runs as uid " + std::to_string(::geteuid());
        } else if (::mount("tmpfs", path().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64k,nr_inodes=64,mode=0700") != 0) {
            m_reason = std::string("mounting a small tmpfs was refused: ") + std::strerror(errno);
        } else {
            m_mounted = true;
        }
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(path().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    QString root() const { return m_mountPoint.path(); }
    bool makeReadOnly() {
        return ::mount(nullptr, path().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray path() const { return QFile::encodeName(m_mountPoint.path()); }

    QTemporaryDir m_mountPoint;
    bool m_mounted = false;
    std::string m_reason;
};
