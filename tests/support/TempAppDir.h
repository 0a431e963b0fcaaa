#pragma once

#include <QDir>
#include <QTemporaryDir>

// A fresh, empty application directory for one test; removed when the test ends.
class TempAppDir {
public:
    TempAppDir() : m_dir(QDir::tempPath() + "/zttool-test-XXXXXX") {}
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
