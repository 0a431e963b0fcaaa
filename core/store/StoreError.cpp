#include "core/store/StoreError.h"

#include <QDir>

#include <stdexcept>

namespace store {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

} // namespace store
