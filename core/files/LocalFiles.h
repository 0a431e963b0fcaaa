#pragma once

#include <QString>
#include <QStringList>

// Where the tool keeps its local files (zt.dat, vn1, vn2).
namespace files {

// Which folders a copy of the tool may keep its files in.
enum class FolderRule {
    // A copy in a folder of its own: beside it where it can, else the user's data folder.
    BesideTheProgramFirst,
    // A copy installed by a package: the user's data folder only. Whatever happens to lie in the
    // program's folder (another user's, root's) is never read as this user's.
    DataFolderOnly,
};

// Where a copy keeps its files, and where an earlier version kept them.
struct LocalFolder {
    QString folder;
    // Set when `folder` is this copy's data folder, still empty, and the user's data folder itself holds
    // files that an earlier version kept there for a copy in a read-only folder: the caller copies them
    // into `folder`, and falls back to `legacy` should that fail.
    QString legacy;
};

// Under BesideTheProgramFirst, the first of:
// - the executable's own directory where it holds any of the files, whether or not this user may write
//   there (a read-only folder, a write-protected stick): they are that copy's own, its password among them;
// - this copy's data folder, dataDir/copies/<key of the executable's folder> (copyDataFolder()), where
//   it holds any of them: a copy that kept its files there while its folder was read-only keeps them
//   there when the folder becomes writable, so that its software password stays in force;
// - the executable's directory where this user can create files there, so that a copy run from its
//   own folder keeps its files beside it;
// - this copy's data folder, created for its owner alone when missing (with `legacy` set where an
//   earlier version's files lie in dataDir itself).
// Under DataFolderOnly: dataDir itself, created when missing.
LocalFolder localFolder(const QString& executableDir, const QString& dataDir, const QStringList& fileNames,
                        FolderRule rule = FolderRule::BesideTheProgramFirst);

// The folder only, for callers that copy nothing.
QString localFilesDirectory(const QString& executableDir, const QString& dataDir,
                            const QStringList& fileNames,
                            FolderRule rule = FolderRule::BesideTheProgramFirst);

// The data folder of the copy whose executable lies in executableDir: dataDir/copies/ and the first 16
// hexadecimal digits of the SHA-256 of the folder's path as the system gives it (symbolic links
// resolved), so that every copy on the machine has files of its own, and a copy is the same copy
// whatever its folder's permissions.
QString copyDataFolder(const QString& executableDir, const QString& dataDir);

// Whether this user may create files in the directory. The permission bits decide as well as the
// system: the superuser passes every access check, yet a folder without a write bit for it is not
// meant to take its files.
bool canCreateFilesIn(const QString& dir);

} // namespace files
