/*
 * Refuses an edit past the byte limit; text gbk::byteLength cannot measure is accepted.
 */
#include "gui/widgets/ByteLimit.h"

#include "core/text/GbkText.h"

ByteLimit::ByteLimit(qsizetype limit, QObject* parent) : QValidator(parent), m_limit(limit) {}

QValidator::State ByteLimit::validate(QString& input, int&) const {
    const auto bytes = gbk::byteLength(input);
    return bytes && *bytes > m_limit ? Invalid : Acceptable;
}
