// Every value a text column can hold, read back whole through the real client stack (this layer, ODBC,
// FreeTDS, TDS) from the test server, and written back byte for byte: a table over column types and
// declared sizes, with values at and around each column's limit.
#include "core/database/Database.h"
#include "core/text/GbkText.h"
#include "tests/support/QStringPrinting.h"
#include "tools/tds_test_server/TdsTestServer.h"
#include "tools/tds_test_server/TdsText.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace database;

namespace {

constexpr int kTruncated = 8152;

struct Column {
    const char* type; // as declared
    int limit;        // bytes for char and varchar, UTF-16 units for nchar and nvarchar
    bool national;
    bool fixed; // char and nchar: the server pads to the limit with blanks
};

// Text of exactly `units` (bytes, or UTF-16 units when national) made of `pattern` repeated, then cut
// at a whole character; "" for patterns that cannot fill it exactly.
QString fill(const QString& pattern, int units, bool national) {
    QString out;
    for (qsizetype i = 0;; i = (i + 1) % pattern.size()) {
        const QChar c = pattern.at(i);
        const QString next = c.isHighSurrogate() ? pattern.mid(i, 2) : QString(c);
        const int size = national ? int(next.size()) : int(*gbk::byteLength(next));
        const int have = national ? int(out.size()) : int(*gbk::byteLength(out));
        if (have + size > units)
            return out;
        out += next;
        if (c.isHighSurrogate())
            ++i;
    }
}

int sizeOf(const QString& text, bool national) {
    return national ? int(text.size()) : int(*gbk::byteLength(text));
}

// The values worth trying in a column: empty, one unit, the limit exactly in ASCII, in double-byte
// characters, mixed, the last character double-byte, one under the limit.
std::vector<QString> valuesFor(const Column& column) {
    const int n = column.limit;
    std::vector<QString> values = {QString(""), QStringLiteral("a"), QString(n, u'x')};
    if (n >= 2) {
        values.push_back(fill(QStringLiteral("帐"), n, column.national));
        values.push_back(fill(QStringLiteral("a汉"), n, column.national));
        values.push_back(QString(n - (column.national ? 1 : 2), u'y') + QStringLiteral("套"));
        values.push_back(fill(QStringLiteral("上海总部"), n - 1, column.national));
        values.push_back(QStringLiteral("O'Brien帐套"));
        values.push_back(QStringLiteral("€·—々〇ⅰ\uFA29€"));
    } else {
        values.push_back(QStringLiteral("1"));
    }
    if (column.national && n >= 4) {
        values.push_back(fill(QStringLiteral("한국어"), n, true));
        values.push_back(QString(n - 2, u'z') + QStringLiteral("😀"));
    }
    std::vector<QString> fitting;
    for (const QString& v : values)
        if (sizeOf(v, column.national) <= n && std::find(fitting.begin(), fitting.end(), v) == fitting.end())
            fitting.push_back(v);
    return fitting;
}

const Column kColumns[] = {
    {"varchar(1)", 1, false, false},       {"varchar(2)", 2, false, false},
    {"varchar(10)", 10, false, false},     {"varchar(20)", 20, false, false},
    {"varchar(50)", 50, false, false},     {"varchar(51)", 51, false, false},
    {"varchar(8000)", 8000, false, false}, {"char(10)", 10, false, true},
    {"nvarchar(1)", 1, true, false},       {"nvarchar(25)", 25, true, false},
    {"nvarchar(50)", 50, true, false},     {"nvarchar(4000)", 4000, true, false},
    {"nchar(10)", 10, true, true},
};

class TextColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tds_test_server::Options options;
        options.password = "pw";
        m_server = std::make_unique<tds_test_server::Server>(options);
        m_server->start();
        m_connection.setLoginDetails({QStringLiteral("127.0.0.1,%1").arg(m_server->port()), "sa", "pw"});
        m_connection.open();
    }

    void run(const QString& sql, const QStringList& parameters = {}) {
        m_query.setSql(sql);
        m_query.clearParameters();
        for (const QString& p : parameters)
            m_query.addParameter(p);
        m_query.execSql();
    }

    std::vector<std::optional<QString>> column(const QString& sql, const QStringList& parameters = {}) {
        m_query.setSql(sql);
        m_query.clearParameters();
        for (const QString& p : parameters)
            m_query.addParameter(p);
        m_query.open();
        std::vector<std::optional<QString>> values;
        for (m_query.first(); !m_query.eof(); m_query.next())
            values.push_back(m_query.fieldValue("v"));
        return values;
    }

    std::unique_ptr<tds_test_server::Server> m_server;
    Connection m_connection;
    Query m_query{m_connection};
};

// What the server gives back for a value: char and nchar values padded with blanks to the limit.
QString stored(const QString& value, const Column& column) {
    if (!column.fixed)
        return value;
    return value + QString(column.limit - sizeOf(value, column.national), u' ');
}

// Compares as the issue is seen: byte for byte in code page 936 where the text has a place there.
void expectSame(const std::optional<QString>& read, const QString& expected, const std::string& what) {
    ASSERT_TRUE(read.has_value()) << what << ": read as NULL";
    EXPECT_EQ(*read, expected) << what;
    if (gbk::encode(expected).has_value()) {
        EXPECT_EQ(gbk::encodeLossless(*read), gbk::encode(expected)) << what;
    }
}

} // namespace

TEST_F(TextColumnsTest, EveryValueAColumnHoldsReadsBackWholeAndWritesBackExactly) {
    for (const Column& c : kColumns) {
        const QString type = QString::fromLatin1(c.type);
        run(QStringLiteral("CREATE TABLE src (id int, v %1 NULL)").arg(type));
        run(QStringLiteral("CREATE TABLE dst (id int, v %1 NULL)").arg(type));
        const std::vector<QString> values = valuesFor(c);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Written by the server itself, so that the reading is checked against a value the client
            // did not produce.
            m_server->run("INSERT INTO src (id, v) VALUES (" + std::to_string(i) + ", N" +
                          tds_test_server::text::sqlStringLiteral(values[i].toStdString()) + ")");
        }
        const auto read = column(QStringLiteral("select id, v from src order by id"));
        ASSERT_EQ(read.size(), values.size()) << c.type;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string what = std::string(c.type) + " holding \"" + values[i].toStdString() + "\"";
            expectSame(read[i], stored(values[i], c), what);
            if (!read[i])
                continue;
            // The value read goes back as a parameter: it finds its own row and is copied unchanged.
            m_query.setSql(QStringLiteral("select id as v from src where v = ?"));
            m_query.clearParameters();
            m_query.addParameter(*read[i]);
            m_query.open();
            EXPECT_EQ(m_query.recordCount(), 1) << what << ": the value read does not find its row";
            run(QStringLiteral("insert into dst (id, v) values (%1, ?)").arg(i), {*read[i]});
            const auto copied = column(QStringLiteral("select v from dst where id = %1").arg(i));
            ASSERT_EQ(copied.size(), 1u) << what;
            expectSame(copied[0], stored(values[i], c), what + " written back");
        }
        // One unit over the limit does not fit, and changes nothing.
        const QString over =
            QString(c.limit, u'x') + (c.national ? QStringLiteral("汉") : QStringLiteral("x"));
        m_query.setSql(QStringLiteral("insert into dst (id, v) values (-1, ?)"));
        m_query.clearParameters();
        m_query.addParameter(over);
        try {
            m_query.execSql();
            ADD_FAILURE() << c.type << ": a value over the limit was accepted";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.nativeError(), kTruncated) << c.type << ": " << e.what();
        }
        EXPECT_TRUE(column(QStringLiteral("select v from dst where id = -1")).empty()) << c.type;
        run(QStringLiteral("DROP TABLE src"));
        run(QStringLiteral("DROP TABLE dst"));
    }
}

TEST_F(TextColumnsTest, MaxTypesReadLongValuesWholeAndNullStaysNull) {
    struct Case {
        const char* type;
        QString value;
    };
    const Case cases[] = {
        {"varchar(max)", fill(QStringLiteral("a汉字"), 20001, false)},
        {"nvarchar(max)", fill(QStringLiteral("帐套😀x"), 12001, true)},
        {"text", fill(QStringLiteral("总账"), 9000, false)},
        {"ntext", fill(QStringLiteral("한국어"), 9001, true)},
    };
    // Before TDS 7.2 the server sends the MAX types as text and ntext.
    for (const char* version : {"7.4", "7.1"}) {
        ConnectionSettings settings;
        settings.driver.tdsVersion = QString::fromLatin1(version);
        Connection older(settings);
        older.setLoginDetails(m_connection.loginDetails());
        older.open();
        Query reader(older);
        for (const Case& c : cases) {
            const std::string what = std::string(c.type) + " at TDS " + version;
            run(QStringLiteral("CREATE TABLE big (id int, v %1 NULL)").arg(QString::fromLatin1(c.type)));
            m_server->run("INSERT INTO big (id, v) VALUES (1, N" +
                          tds_test_server::text::sqlStringLiteral(c.value.toStdString()) + ")");
            m_server->run("INSERT INTO big (id, v) VALUES (2, NULL)");
            reader.setSql(QStringLiteral("select v from big order by id"));
            reader.open();
            ASSERT_EQ(reader.recordCount(), 2) << what;
            expectSame(reader.fieldValue("v"), c.value, what);
            reader.next();
            EXPECT_FALSE(reader.fieldValue("v").has_value()) << what << ": NULL must stay NULL";
            run(QStringLiteral("DROP TABLE big"));
        }
    }
}

TEST(LosslessText, BytesThatAreNotCodePageTextSurviveTheRoundTrip) {
    const QByteArray cases[] = {
        QByteArray("\xB0\xA1"),
        QByteArray("\x80"),
        QByteArray("\xFF"),
        QByteArray("a\xD5"),
        QByteArray("\x81\x20z"),
        QByteArray("\xFE\xFE\xB0\xA1"),
        QByteArray("\xD5\xCA\xFF\xFF"),
        QByteArray(""),
    };
    for (const QByteArray& bytes : cases) {
        const QString text = gbk::decodeLossless(bytes);
        EXPECT_EQ(gbk::encodeLossless(text), bytes) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(gbk::decodeLossless(QByteArray("\xB0\xA1"
                                             "a")),
              QStringLiteral("啊a"));
    EXPECT_FALSE(gbk::encodeLossless(QStringLiteral("😀")).has_value());
    EXPECT_FALSE(gbk::encodeLossless(QString(QChar(0xDC00 + 0x41))).has_value())
        << "only bytes that cannot start a character are escaped";
}
