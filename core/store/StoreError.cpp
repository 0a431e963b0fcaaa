/*
 * Shows store paths in native form and raises store errors.
 */
#include "core/store/StoreError.h"

#include <QDir>

namespace store {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

void fail(const QString& text) {
    throw StoreError(text);
}

} // namespace store
