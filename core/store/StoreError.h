#pragma once

#include <QString>

#include <stdexcept>

// How the local store speaks of a file it cannot use: the path as the platform writes paths, and a
// StoreError whose text the general error report shows as it is.
namespace store {

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QString shown(const QString& path);
[[noreturn]] void fail(const QString& text);

} // namespace store
