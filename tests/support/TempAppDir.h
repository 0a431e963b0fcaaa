#pragma once

#include <QDir>
#include <QTemporaryDir>

// A fresh, empty application directory for one test; removed when the test ends.
class TempAppDir {
public:
    TempAppDir() : dir_(QDir::tempPath() + "/zttool-test-XXXXXX") {}
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};
