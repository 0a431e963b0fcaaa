#pragma once

#include <QString>

// Where the tool keeps its local files (zt.dat, vn1, vn2).
namespace platform {

// The executable's own directory wherever this user can create files there, so that a copy run from
// its own folder keeps its files beside it; otherwise (an installed copy in a system folder) the
// user's data folder, which is created when missing.
QString localFilesDirectory(const QString& executableDir, const QString& dataDir);

// Whether this user may create files in the directory. The permission bits decide as well as the
// system: the superuser passes every access check, yet a folder without a write bit for it is not
// meant to take its files.
bool canCreateFilesIn(const QString& dir);

} // namespace platform
