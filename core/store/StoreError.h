#pragma once

#include <QString>

// How the local store speaks of a file it cannot use: the path as the platform writes paths, and a
// std::runtime_error with the message, which the general error report shows as it is.
namespace store {

QString shown(const QString& path);
[[noreturn]] void fail(const QString& text);

} // namespace store
