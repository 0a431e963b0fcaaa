#include "controls/ByteLimit.h"

#include "platform/GbkText.h"

ByteLimit::ByteLimit(qsizetype limit, QObject* parent) : QValidator(parent), limit_(limit) {}

QValidator::State ByteLimit::validate(QString& input, int&) const {
    const auto bytes = gbk::byteLength(input);
    return bytes && *bytes > limit_ ? Invalid : Acceptable;
}
