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

// Under BesideTheProgramFirst: the executable's own directory where it holds any of the files, whether or not
// this user may write there (a read-only folder, a write-protected stick): they are that copy's own, its
// password among them. Otherwise the executable's directory where this user can create files there, so that a
// copy run from its own folder keeps its files beside it; otherwise (an installed copy in a system
// folder) the user's data folder, which is created, for its owner alone, when missing.
QString localFilesDirectory(const QString& executableDir, const QString& dataDir,
                            const QStringList& fileNames,
                            FolderRule rule = FolderRule::BesideTheProgramFirst);

// Whether this user may create files in the directory. The permission bits decide as well as the
// system: the superuser passes every access check, yet a folder without a write bit for it is not
// meant to take its files.
bool canCreateFilesIn(const QString& dir);

} // namespace files
