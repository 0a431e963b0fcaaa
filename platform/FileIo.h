#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Whole-file reads and writes of the small local files, on the system's own calls: every write and
// sync is checked, only regular files are touched, and a failed save leaves the old file as it was.
// Each call returns 0 or the reason it failed: an errno value, NotRegularFile or ReadOnlyFile.
namespace platform {

// A FIFO, device or socket where a file was expected.
constexpr int NotRegularFile = -1;
// A file whose mode grants write to no one, where the file is to be written or opened for writing.
constexpr int ReadOnlyFile = -2;

// A short Chinese phrase for the reason a file call failed.
QString fileErrorText(int error);

enum class ReadAccess { ReadOnly, ReadWrite };

// Reads up to maxBytes (all when negative) from the start of the regular file at path, opened
// with the access given; ReadWrite refuses a read-only file. A missing file gives ENOENT, a
// directory EISDIR; anything else that is not a regular file is refused before it is opened for
// reading, so a FIFO never blocks.
int readFile(const QString& path, QByteArray& bytes, qint64 maxBytes = -1,
             ReadAccess access = ReadAccess::ReadOnly);

// Replaces the contents of the file at path (of the target, for a symbolic link). The bytes go to
// a new file beside it, which is synced and renamed over the old one, and the directory is synced,
// so that a crash leaves the old or the new file. The new file takes the old one's mode, and its
// owner and group where the process may set them; a file that did not exist is created with
// newFileMode less the umask. A read-only file is refused. On failure the new file is removed and
// the old one is untouched. Where the directory takes no new file, or the file has other names
// (hard links), the old file is rewritten in place instead, with the space for longer contents
// taken first and its old bytes put back should a write or sync fail.
int replaceFile(const QString& path, const QByteArray& bytes, mode_t newFileMode);

// Makes the next file sync of replaceFile() fail with the given errno. A sync error cannot be
// brought about on a scratch filesystem, so tests inject it here.
void failNextSyncForTesting(int error);

} // namespace platform
