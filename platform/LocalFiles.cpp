#include "platform/LocalFiles.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

#include <vector>

namespace platform {
namespace {

bool inGroup(uint gid) {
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

} // namespace

bool canCreateFilesIn(const QString& dir) {
    const QFileInfo info(dir);
    // isWritable() asks the system, which also knows read-only mounts and access lists.
    if (!info.isDir() || !info.isWritable())
        return false;
    const QFileDevice::Permissions bits = info.permissions();
    if (info.ownerId() == ::geteuid())
        return bits.testFlag(QFileDevice::WriteOwner);
    if (inGroup(info.groupId()))
        return bits.testFlag(QFileDevice::WriteGroup);
    return bits.testFlag(QFileDevice::WriteOther);
}

QString localFilesDirectory(const QString& executableDir, const QString& dataDir) {
    if (canCreateFilesIn(executableDir) || dataDir.isEmpty())
        return executableDir;
    // Made here so that the first save finds it; if it cannot be made, that save reports the file.
    QDir().mkpath(dataDir);
    return QDir::cleanPath(dataDir);
}

} // namespace platform
