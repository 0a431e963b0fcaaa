#pragma once

#include <QByteArray>
#include <QString>

#include <ctime>

#include <sys/types.h>

// Whole-file reads and writes of the small local files, on the system's own calls: every write and
// sync is checked, only regular files are touched, and a failed save leaves the old file as it was.
// Each call returns 0 or the reason it failed: an errno value, kNotRegularFile, kReadOnlyFile or
// kForeignFile.
namespace files {

// A FIFO, device or socket where a file was expected.
constexpr int kNotRegularFile = -1;
// A file whose mode grants write to no one, where the file is to be written or opened for writing.
constexpr int kReadOnlyFile = -2;
// A private file that would be written through a link (symbolic, or one name of several) to a file
// of another user, or rewritten in place while another user owns it.
constexpr int kForeignFile = -3;

// A short Chinese phrase for the reason a file call failed.
QString fileErrorText(int error);

// Whether the permission bits of the file or directory at path give this process write access, and
// the system agrees (a read-only mount, an access list). The superuser passes every access check of
// the system, yet what has no write bit for it is not meant to be written, by it either.
bool permitsWriting(const QString& path);

enum class ReadAccess { ReadOnly, ReadWrite };

// Reads up to maxBytes (all when negative) from the start of the regular file at path, opened
// with the access given; ReadWrite refuses a read-only file. A file on a read-only filesystem (a
// write-protected stick) is read all the same: only its own mode makes it read-only. A missing file
// gives ENOENT, a directory EISDIR; anything else that is not a regular file is refused before it
// is opened for reading, so a FIFO never blocks.
int readFile(const QString& path, QByteArray& bytes, qint64 maxBytes = -1,
             ReadAccess access = ReadAccess::ReadOnly);

// Who may read a file that replaceFile() writes.
enum class Privacy {
    // The old file's mode, owner and group stay; a new file gets the mode asked for, less the umask.
    Shared,
    // The file ends as mode 0600 whatever it was, and never reaches another user: a link to a file
    // of another user is refused (kForeignFile), and a new file stays the caller's own.
    OwnerOnly,
};

// Replaces the contents of the file at path (of the target, for a symbolic link). The bytes go to
// a new file beside it, which is synced and renamed over the old one, and the directory is synced,
// so that a crash leaves the old or the new file. The new file is named after the old one in a way
// no other program uses (removeStaleTemporaries() knows it). A file that did not exist is created
// with newFileMode less the umask; the rest follows `privacy`. A read-only file is refused. On
// failure the new file is removed and the old one is untouched. Where the directory takes no new
// file (its permission bits count, as in permitsWriting()), or the file has other names (hard
// links), the old file is rewritten in place instead, with the space for longer contents taken
// first and its old bytes put back should a write or sync fail.
int replaceFile(const QString& path, const QByteArray& bytes, mode_t newFileMode,
                Privacy privacy = Privacy::Shared);

// Removes the new files that saves of the file at path left beside it when their process ended
// before the rename (a crash, a kill, a power cut): files of replaceFile()'s own naming for that
// file, whose process has ended or that are older than any save takes. Nothing else is touched,
// nor a save that another process is making. Every save does this for its own file.
void removeStaleTemporaries(const QString& path);

// Whether something that the process `owner` made for a short while, last changed at `modified`, is
// left over: that process has ended, or it is this process (which calls this only for what it is not
// using), or the thing is older than an hour, so that a process number taken over by another program
// keeps nothing for ever. removeStaleTemporaries() decides by it.
bool isLeftOver(pid_t owner, std::time_t modified);

// Makes the next file sync of replaceFile() fail with the given errno. A sync error cannot be
// brought about on a scratch filesystem, so tests inject it here.
void failNextSyncForTesting(int error);

} // namespace files
