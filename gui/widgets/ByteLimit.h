#pragma once

#include <QValidator>

// Limits an edit to `limit` bytes of code page 936, as the files that keep its text count them.
class ByteLimit : public QValidator {
public:
    ByteLimit(qsizetype limit, QObject* parent);
    State validate(QString& input, int& position) const override;

private:
    qsizetype m_limit;
};
