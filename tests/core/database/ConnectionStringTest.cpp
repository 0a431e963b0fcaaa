/*
 * These tests check how login details become an ODBC connection string: connectionString and its
 * masked form, serverNameProblem and DataSource::parse. Each case gives a server, user and
 * password with DriverSettings, and either compares the exact string produced or expects
 * ConnectionStringError. With default settings, FreeTDS strings end in a fixed tail of DATABASE,
 * TDS_Version, ClientCharset and Timeout. Standard drivers get ODBC's brace escaping instead. A
 * local parser, readOdbc, reads each produced string again the way unixODBC and FreeTDS 1.3 do, to
 * check that user and password come back exactly as typed and that no value splits into extra
 * attributes.
 */
#include "core/database/ConnectionString.h"
#include "tests/support/QStringPrinting.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

using namespace database;

namespace {

// Turns UTF-8 literals into QString, so the Chinese server names, users and passwords arrive
// intact.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

namespace {

// Builds a FreeTDS string with default settings; note the argument order: password first, then
// user, then server.
QString freeTds(const QString& password, const QString& user = "sa", const QString& server = "db01") {
    odbc::DriverSettings settings;
    settings.driver = "FreeTDS";
    return odbc::connectionString({server, user, password}, settings);
}

} // namespace

TEST(OdbcConnectionString, LoginDetailsGiveTheDriverThisExactString) {
    // Selects the settings each case uses: FreeTds the defaults, FreeTdsSection a named FreeTDS
    // configuration section, FreeTdsOlder TDS 7.1 with a five-second timeout, Standard the ODBC
    // Driver 18 name.
    enum Driver { FreeTds, FreeTdsSection, FreeTdsOlder, Standard };
    struct Case {
        const char* server;
        const char* user;
        const char* password;
        Driver driver;
        const char* expected; // nullptr: refused
        const char* masked;   // as the diagnostic log shows it; nullptr: refused as well
    };
    // The tail the default FreeTDS settings add; it is appended only for FreeTds and
    // FreeTdsSection, and the other two cases spell out their own endings.
    const char* const tail = ";DATABASE=master;TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30;";
    // Among the cases: a blank password drops PWD altogether; a port moves into PORT= and drops
    // both "tcp:" and the instance; "(local)" becomes localhost; a value with ";" or a leading "{"
    // is wrapped in braces with nothing inside doubled; a section replaces SERVER and PORT with
    // SERVERNAME; "a};b" cannot be given to the driver but is still masked; an empty server, a
    // non-numeric port or a user containing "};" is refused by both functions.
    const Case cases[] = {
        {"db01", "sa", "secret", FreeTds, "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=secret",
         "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=******"},
        {"db01", "sa", " \t ", FreeTds, "DRIVER={FreeTDS};SERVER=db01;UID=sa",
         "DRIVER={FreeTDS};SERVER=db01;UID=sa"},
        {"db01,1433", "sa", "pw", FreeTds, "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=sa;PWD=pw",
         "DRIVER={FreeTDS};SERVER=db01;PORT=1433;UID=sa;PWD=******"},
        {"db01\\SQLEXPRESS", "sa", "pw", FreeTds, "DRIVER={FreeTDS};SERVER=db01\\SQLEXPRESS;UID=sa;PWD=pw",
         "DRIVER={FreeTDS};SERVER=db01\\SQLEXPRESS;UID=sa;PWD=******"},
        {" tcp:db01\\SQLEXPRESS, 1600 ", "sa", "pw", FreeTds,
         "DRIVER={FreeTDS};SERVER=db01;PORT=1600;UID=sa;PWD=pw",
         "DRIVER={FreeTDS};SERVER=db01;PORT=1600;UID=sa;PWD=******"},
        {"(local)", "sa", "Pw;1'x", FreeTds, "DRIVER={FreeTDS};SERVER=localhost;UID=sa;PWD={Pw;1'x}",
         "DRIVER={FreeTDS};SERVER=localhost;UID=sa;PWD=******"},
        {"db01", " sa ", "{pw", FreeTds, "DRIVER={FreeTDS};SERVER=db01;UID= sa ;PWD={{pw}",
         "DRIVER={FreeTDS};SERVER=db01;UID= sa ;PWD=******"},
        {"数据库,1433", "管理员", "密码12", FreeTds,
         "DRIVER={FreeTDS};SERVER=数据库;PORT=1433;UID=管理员;PWD=密码12",
         "DRIVER={FreeTDS};SERVER=数据库;PORT=1433;UID=管理员;PWD=******"},
        {"db01", "", "a=b}", FreeTds, "DRIVER={FreeTDS};SERVER=db01;UID=;PWD=a=b}",
         "DRIVER={FreeTDS};SERVER=db01;UID=;PWD=******"},
        {"db01\\SQLEXPRESS,1500", "sa", "pw", FreeTdsSection,
         "DRIVER={FreeTDS};SERVERNAME=zttool-connection;UID=sa;PWD=pw",
         "DRIVER={FreeTDS};SERVERNAME=zttool-connection;UID=sa;PWD=******"},
        {"db01", "sa", "pw", FreeTdsOlder,
         "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=pw;DATABASE=master;TDS_Version=7.1;ClientCharset=UTF-8;"
         "Timeout=5;",
         "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=******;DATABASE=master;TDS_Version=7.1;ClientCharset=UTF-8;"
         "Timeout=5;"},
        {"db01\\SQLEXPRESS,1600", "sa", "a;}b", Standard,
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\SQLEXPRESS,1600;UID=sa;PWD={a;}}b};"
         "DATABASE=master;",
         "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\SQLEXPRESS,1600;UID=sa;PWD=******;"
         "DATABASE=master;"},
        // The log shows the login even when the driver could not be given its password.
        {"db01", "sa", "a};b", FreeTds, nullptr, "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=******"},
        {"db01", "sa", "my.dsn", FreeTds, "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=my.dsn",
         "DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=******"},
        {"", "sa", "pw", FreeTds, nullptr, nullptr},
        {"   ", "sa", "pw", FreeTds, nullptr, nullptr},
        {"db01,x", "sa", "pw", FreeTds, nullptr, nullptr},
        {"db01", "u};", "pw", FreeTds, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        odbc::DriverSettings settings;
        // Every driver other than Standard is FreeTDS and differs only in the settings set below.
        settings.driver = c.driver == Standard ? "ODBC Driver 18 for SQL Server" : "FreeTDS";
        if (c.driver == FreeTdsSection)
            settings.freeTdsSection = "zttool-connection";
        if (c.driver == FreeTdsOlder) {
            settings.tdsVersion = "7.1";
            settings.queryTimeoutSeconds = 5;
        }
        // Strings of the default settings end alike; the table gives their start only.
        const auto full = [&](const char* text) {
            // Only the default FreeTDS settings get the shared tail; FreeTdsOlder and Standard
            // cases hold their full text in the table.
            return c.driver == FreeTds || c.driver == FreeTdsSection ? q(text) + tail : q(text);
        };
        const LoginDetails login{q(c.server), q(c.user), q(c.password)};
        // A null expected string means connectionString must throw ConnectionStringError rather
        // than return anything.
        if (c.expected)
            EXPECT_EQ(odbc::connectionString(login, settings), full(c.expected))
                << c.server << " " << c.password;
        else
            EXPECT_THROW(odbc::connectionString(login, settings), ConnectionStringError)
                << c.server << " " << c.password;
        // The masked string replaces the password with six asterisks whatever its length, and is
        // checked on its own, because it can succeed where the real string is refused.
        if (c.masked)
            EXPECT_EQ(odbc::maskedConnectionString(login, settings), full(c.masked)) << c.password;
        else
            EXPECT_THROW(odbc::maskedConnectionString(login, settings), ConnectionStringError) << c.server;
    }
}

// A character that FreeTDS's configuration or the ODBC string reads as syntax, and that no host or
// instance name holds, is refused wherever it stands; every name that real servers have goes through.
TEST(OdbcConnectionString, ServerNamesWithSyntaxCharactersAreRefusedBeforeConnecting) {
    // The refused characters include space, tab, line breaks, a control character, DEL and the
    // ideographic space U+3000.
    const QString refused[] = {";",
                               "#",
                               "{",
                               "}",
                               "=",
                               " ",
                               "\t",
                               "\n",
                               "\r",
                               QString(QChar(1)),
                               QString(QChar(0x7F)),
                               QString(QChar(0x3000))};
    // Each character is tried inside the host, inside the instance, before the whole name and
    // after the port.
    const char* const forms[] = {"db%1x", "db01\\SQL%1EXPRESS", "%1db01,1433", "db01,1433%1"};
    for (const QString& c : refused) {
        for (const char* form : forms) {
            const QString name = QString::fromUtf8(form).arg(c);
            if (c.front().isSpace() && (name.startsWith(c) || name.endsWith(c)))
                continue; // blanks around the whole name are SQL Server's form
            EXPECT_TRUE(odbc::serverNameProblem(name).has_value()) << name.toStdString();
            EXPECT_THROW(odbc::DataSource::parse(name), ConnectionStringError) << name.toStdString();
        }
    }
    // "#" gets its own message; spaces and control characters share another.
    EXPECT_EQ(odbc::serverNameProblem("127.0.0.1#x,15951"), QStringLiteral("数据库服务器名中不能有“#”！"));
    EXPECT_EQ(odbc::serverNameProblem("db 01"), QStringLiteral("数据库服务器名中不能有空格或控制字符！"));
    // Accepted names include blanks around the parts, a "tcp:" prefix, an IPv6 literal, "$" in an
    // instance name, Chinese, "(local)" and ".".
    for (const char* name : {"db01", "db-01.corp.example", " 192.168.1.20 , 1433 ", "db01 \\ SQLEXPRESS",
                             "tcp: db01,1433", "fe80::1", "host_1\\INST$1", "数据库,1433", "(local)", "."}) {
        EXPECT_EQ(odbc::serverNameProblem(q(name)), std::nullopt) << name;
        // The check and the parser must agree: anything that has no problem also parses.
        EXPECT_NO_THROW(odbc::DataSource::parse(q(name))) << name;
    }
}

// An empty password leaves out PWD altogether, while the tail stays the same.
TEST(OdbcConnectionString, FreeTdsGetsPinnedVersionAndUtf8) {
    EXPECT_EQ(freeTds("pw"), QStringLiteral("DRIVER={FreeTDS};SERVER=db01;UID=sa;PWD=pw;DATABASE=master;"
                                            "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30;"));
    EXPECT_EQ(freeTds(""), QStringLiteral("DRIVER={FreeTDS};SERVER=db01;UID=sa;DATABASE=master;"
                                          "TDS_Version=7.4;ClientCharset=UTF-8;Timeout=30;"));
}

TEST(OdbcConnectionString, ServerNamesInSqlServerForms) {
    struct Case {
        const char* server;
        const char* expected; // the server part of the ODBC string
    };
    // A given port becomes PORT= and drops the instance, because FreeTDS connects to the port
    // directly; "(local)" and "." both become localhost, and surrounding blanks are trimmed.
    const Case cases[] = {
        {"db01", "SERVER=db01;UID"},
        {"db01,1433", "SERVER=db01;PORT=1433;UID"},
        {"db01, 2433", "SERVER=db01;PORT=2433;UID"},
        {"tcp:db01,1500", "SERVER=db01;PORT=1500;UID"},
        {"db01\\SQLEXPRESS", "SERVER=db01\\SQLEXPRESS;UID"},
        {"db01\\SQLEXPRESS,1600", "SERVER=db01;PORT=1600;UID"},
        {"10.0.0.5", "SERVER=10.0.0.5;UID"},
        {" db01 ", "SERVER=db01;UID"},
        {"(local)", "SERVER=localhost;UID"},
        {".", "SERVER=localhost;UID"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(freeTds("pw", "sa", q(c.server)).contains(q(c.expected)))
            << c.server << " -> " << freeTds("pw", "sa", q(c.server)).toStdString();
    // Refused: an empty, non-numeric, zero or over-65535 port; an empty instance; a missing host;
    // a blank name; and any name with more than one comma.
    for (const char* bad : {"db01,", "db01,x", "db01,0", "db01,70000", "db01\\", ",1433", "   ",
                            "127.0.0.1,9,24420", "db01,,1433", "db01\\A,B,1433", ",,"})
        EXPECT_THROW(freeTds("pw", "sa", q(bad)), ConnectionStringError) << bad;
}

TEST(OdbcConnectionString, FreeTdsValuesAreCarriedUnchangedOrRefused) {
    struct Case {
        const char* password;
        const char* pwd; // the PWD attribute, or nullptr when refused
    };
    // For FreeTDS a value is wrapped in braces only if it holds ";" or starts with "{", and
    // nothing inside is escaped, so "a}b" stays as is and "{a}" becomes "{{a}}".
    const Case cases[] = {
        {"a=b", "PWD=a=b;"},
        {"a}b", "PWD=a}b;"},
        {"a}", "PWD=a};"},
        {"it's \"x\"", "PWD=it's \"x\";"},
        {" pad ", "PWD= pad ;"},
        {"a;b", "PWD={a;b};"},
        {";", "PWD={;};"},
        {"{abc", "PWD={{abc};"},
        {"x;UID=other", "PWD={x;UID=other};"},
        {"密码;", "PWD={密码;};"},
        {"a;}b", "PWD={a;}b};"},
        {"{a}", "PWD={{a}};"},
        {"a;b}", "PWD={a;b}};"},
        {"my.dsn", "PWD=my.dsn;"},
        {"A.DSN;", "PWD={A.DSN;};"},
        // FreeTDS 1.3 would end the value at "};": the one text it cannot be given.
        {"x};UID=other", nullptr},
        {"};", nullptr},
    };
    // Matching the text from ";UID=sa;" to "DATABASE=master;" pins the whole PWD attribute, so
    // nothing else can have been added before or after it.
    for (const Case& c : cases) {
        if (c.pwd) {
            const QString s = freeTds(q(c.password));
            EXPECT_TRUE(s.contains(QStringLiteral(";UID=sa;") + q(c.pwd) + "DATABASE=master;"))
                << c.password << " -> " << s.toStdString();
        } else {
            EXPECT_THROW(freeTds(q(c.password)), ConnectionStringError) << c.password;
        }
    }
    // User names follow the same rule as passwords: "u;}" is wrapped as "{u;}}" and "u;v" as
    // "{u;v}".
    EXPECT_TRUE(freeTds("pw", q("u;}")).contains(";UID={u;}};PWD=pw;"));
    // A server name containing ".dsn" is passed on unchanged as SERVER.
    EXPECT_TRUE(freeTds("pw", "sa", q("x.dsn.example")).contains("SERVER=x.dsn.example;"));
    EXPECT_TRUE(freeTds("pw", q("u;v")).contains(";UID={u;v};PWD=pw;"));
}

TEST(OdbcConnectionString, StandardDriversGetOdbcBraces) {
    odbc::DriverSettings settings;
    settings.driver = "ODBC Driver 18 for SQL Server";
    // Builds a string for the standard driver with user "sa"; the password comes before the server
    // here.
    const auto odbcFor = [&](const char* password, const char* server) {
        return odbc::connectionString({q(server), "sa", q(password)}, settings);
    };
    EXPECT_EQ(
        odbcFor("pw", "db01\\SQLEXPRESS,1600"),
        QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\SQLEXPRESS,1600;UID=sa;PWD=pw;"
                       "DATABASE=master;"));
    // The standard driver doubles each "}" inside braces, e.g. "a;}b" gives "{a;}}b}", and a
    // leading blank also causes bracing, as " a" giving "{ a}" shows.
    EXPECT_TRUE(odbcFor("a;}b", "db01").contains(";PWD={a;}}b};"));
    EXPECT_TRUE(odbcFor("{a}", "db01").contains(";PWD={{a}}};"));
    EXPECT_TRUE(odbcFor(" a", "db01").contains(";PWD={ a};"));
}

namespace {

// How the programs after us read an ODBC connection string: the driver manager (unixODBC) to find the
// driver, and FreeTDS before and after 1.4, which changed its reading of braced values. Each gives the
// attributes in order, or nothing for a string it rejects.
enum class Reader { UnixOdbc, FreeTds13, FreeTds14 };

// Splits a string into upper-cased, trimmed keys with their values, in order; it gives nullopt
// where the reader would reject the string.
std::optional<QList<QPair<QString, QString>>> readOdbc(const QString& s, Reader reader) {
    QList<QPair<QString, QString>> result;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        // unixODBC also skips whitespace between attributes; the FreeTDS readers skip only ";".
        while (i < n && (s[i] == u';' || (reader == Reader::UnixOdbc && s[i].isSpace())))
            ++i;
        // No "=" left ends the parse, and any text after the last value is ignored.
        const qsizetype eq = s.indexOf(u'=', i);
        if (i >= n || eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed().toUpper();
        i = eq + 1;
        QString value;
        if (i < n && s[i] == u'{') {
            ++i;
            // For example, "PWD={a;}b};" gives "a;}b": the "}" after ";" is followed by "b", so
            // the scan goes on to the "}" that ";" follows.
            if (reader == Reader::FreeTds13) {
                // As is, up to the first "}" that ";" or the end follows.
                qsizetype end = i;
                while (end < n && !(s[end] == u'}' && (end + 1 == n || s[end + 1] == u';')))
                    ++end;
                value = s.mid(i, end - i);
                i = end < n ? end + 1 : n;
            } else {
                // unixODBC and FreeTDS 1.4 turn "}}" into "}" and end the value at a single "}".
                for (;;) {
                    if (i >= n)
                        return reader == Reader::FreeTds14 ? std::nullopt : std::optional(result);
                    if (s[i] == u'}' && i + 1 < n && s[i + 1] == u'}') {
                        value += u'}';
                        i += 2;
                    } else if (s[i] == u'}') {
                        ++i;
                        break;
                    } else {
                        value += s[i++];
                    }
                }
                // FreeTDS 1.4 also rejects any text between the closing brace and the next ";".
                if (reader == Reader::FreeTds14 && i < n && s[i] != u';')
                    return std::nullopt;
            }
        } else {
            // An unbraced value runs to the next ";" or the end of the string and is kept
            // untrimmed.
            qsizetype end = s.indexOf(u';', i);
            if (end < 0)
                end = n;
            value = s.mid(i, end - i);
            i = end;
        }
        result.append({key, value});
    }
    return result;
}

} // namespace

// FreeTDS 1.3, the driver Debian 12 installs, reads every value as typed; the driver manager, which
// undoubles "}}" as later FreeTDS does, needs only the driver's name from the string, and finds it.
TEST(OdbcConnectionString, FreeTds13ReadsTheTypedValuesAndTheDriverManagerItsDriver) {
    // Each value is tried once as the user and once as the password, with the other field a plain
    // value.
    const char* nasty[] = {"a;b",
                           "x}y",
                           "x}",
                           "}",
                           "{a;b",
                           ";",
                           "{",
                           "it's \"q\"",
                           " pad ",
                           "p=w;UID=other",
                           "x;DRIVER={evil}",
                           "a}}b",
                           "{{",
                           "密码;帐套",
                           "a;}b",
                           "{a}",
                           "x};UID=other",
                           "}};"};
    for (const char* v : nasty) {
        for (int slot = 0; slot < 2; ++slot) {
            const QString user = slot == 0 ? q(v) : QStringLiteral("sa");
            const QString password = slot == 1 ? q(v) : QStringLiteral("pw");
            QString odbcString;
            try {
                odbcString = freeTds(password, user);
            } catch (const ConnectionStringError&) {
                // Values the builder refuses never reach a reader, so they need no check here.
                continue; // refused before anything is sent
            }
            const auto managed = readOdbc(odbcString, Reader::UnixOdbc);
            ASSERT_TRUE(managed.has_value()) << odbcString.toStdString();
            ASSERT_FALSE(managed->isEmpty());
            // unixODBC must find DRIVER=FreeTDS as the first attribute; the rest of what it reads
            // is not compared, because it needs only the driver's name.
            EXPECT_EQ(managed->front(), (QPair<QString, QString>("DRIVER", "FreeTDS")));
            for (Reader reader : {Reader::FreeTds13}) {
                const auto attributes = readOdbc(odbcString, reader);
                ASSERT_TRUE(attributes.has_value()) << odbcString.toStdString();
                QStringList keys;
                // For each attribute read, user and password must match exactly what was typed.
                for (const auto& [key, value] : *attributes) {
                    keys << key;
                    if (key == QLatin1String("UID")) {
                        EXPECT_EQ(value, user) << odbcString.toStdString() << " reader " << int(reader);
                    } else if (key == QLatin1String("PWD")) {
                        EXPECT_EQ(value, password) << odbcString.toStdString() << " reader " << int(reader);
                    } else if (key == QLatin1String("DRIVER")) {
                        EXPECT_EQ(value, QStringLiteral("FreeTDS")) << odbcString.toStdString();
                    }
                }
                // The eight keys, in this order, show that no value broke into extra attributes,
                // as "p=w;UID=other" would if ";" ended it.
                EXPECT_EQ(keys.join(u','), QStringLiteral("DRIVER,SERVER,UID,PWD,DATABASE,TDS_VERSION,"
                                                          "CLIENTCHARSET,TIMEOUT"))
                    << odbcString.toStdString() << " reader " << int(reader);
            }
        }
    }
}
