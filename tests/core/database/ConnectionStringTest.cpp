#include "core/database/ConnectionString.h"
#include "tests/support/QStringPrinting.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace database;

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(LoginConnectionString, PlainValuesGiveTheStringAsTheLoginBuildsIt) {
    struct Case {
        const char* password;
        const char* user;
        const char* server;
        const char* expected;
    };
    const Case cases[] = {
        {"secret", "sa", "db01",
         "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=master;"
         "Data Source=db01"},
        {"", "sa", "db01",
         "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=master;Data "
         "Source=db01"},
        {"   ", "sa", "db01",
         "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=master;Data "
         "Source=db01"},
        {" \t\r\n", "sa", "db01",
         "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=master;Data "
         "Source=db01"},
        {"密码12", "管理员", "db01,1433",
         "Provider=SQLOLEDB.1;Password=密码12;Persist Security Info=True;User ID=管理员;Initial "
         "Catalog=master;"
         "Data Source=db01,1433"},
        {"p w", "sa", "host\\SQL2000",
         "Provider=SQLOLEDB.1;Password=p w;Persist Security Info=True;User ID=sa;Initial Catalog=master;"
         "Data Source=host\\SQL2000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oledb::loginConnectionString(q(c.password), q(c.user), q(c.server)), q(c.expected))
            << c.password;
}

TEST(LoginConnectionString, ValuesThatCouldEndTheirAttributeAreQuoted) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"}, {"a;b", "\"a;b\""},     {"a=b", "\"a=b\""},
        {"a'b", "\"a'b\""}, {"a\"b", "'a\"b'"},     {"a'\"b", "\"a'\"\"b\""},
        {"{x}", "\"{x}\""}, {" lead", "\" lead\""}, {"trail ", "\"trail \""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oledb::quoteValue(q(c.value)), q(c.quoted)) << c.value;
}

TEST(LoginConnectionString, ATypedValueNeverAddsOrChangesAnAttribute) {
    const char* nasty[] = {
        "x;Data Source=evil",
        "x\";Data Source=evil",
        "x';Data Source=evil",
        "\"",
        "'",
        "''\"\"",
        ";",
        "=",
        "==",
        "a==b",
        " x ",
        "{x};y",
        "}",
        "x;Initial Catalog=model",
        "\"x\"",
        "'x'",
        "密码;帐套",
    };
    for (const char* v : nasty) {
        for (int slot = 0; slot < 3; ++slot) {
            const QString value = q(v);
            const QString password = slot == 0 ? value : QStringLiteral("pw");
            const QString user = slot == 1 ? value : QStringLiteral("sa");
            const QString server = slot == 2 ? value : QStringLiteral("db01");
            const auto a = oledb::Attributes::parse(oledb::loginConnectionString(password, user, server));
            ASSERT_EQ(a.pairs().size(), 6) << v;
            EXPECT_EQ(a.value("password"), password) << v;
            EXPECT_EQ(a.value("User ID"), user) << v;
            EXPECT_EQ(a.value("DATA SOURCE"), server) << v;
            EXPECT_EQ(a.value("Initial Catalog"), QStringLiteral("master")) << v;
            EXPECT_EQ(a.value("Provider"), QStringLiteral("SQLOLEDB.1")) << v;
        }
    }
}

TEST(OleDbAttributes, ReadsTheOleDbForms) {
    const auto a = oledb::Attributes::parse(q(" provider = SQLOLEDB.1 ; User ID = 'it''s' ;Password=\"say "
                                              "\"\"hi\"\"\" ;; Data Source=a,1; data source=b"));
    EXPECT_EQ(a.value("Provider"), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(a.value("user id"), QStringLiteral("it's"));
    EXPECT_EQ(a.value("PASSWORD"), QStringLiteral("say \"hi\""));
    EXPECT_EQ(a.value("Data Source"), QStringLiteral("b")); // the last one counts
    EXPECT_FALSE(a.value("Initial Catalog").has_value());
    EXPECT_EQ(oledb::Attributes::parse("a==b=c").value("a=b"), QStringLiteral("c"));
}

TEST(OleDbAttributes, MalformedStringsAreErrors) {
    for (const char* s : {"Password=\"abc", "Password='abc", "Password=\"a\"b;User ID=sa",
                          "User ID;Password=x", "=x", "Provider"}) {
        EXPECT_THROW(oledb::Attributes::parse(q(s)), ConnectionStringError) << s;
    }
}

namespace {

QString freeTds(const QString& password, const QString& user = "sa", const QString& server = "db01") {
    odbc::DriverSettings settings;
    settings.driver = "FreeTDS";
    return odbc::fromOleDb(oledb::loginConnectionString(password, user, server), settings);
}

} // namespace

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
    for (const char* bad : {"db01,", "db01,x", "db01,0", "db01,70000", "db01\\", ",1433", "   ",
                            "127.0.0.1,9,24420", "db01,,1433", "db01\\A,B,1433", ",,"})
        EXPECT_THROW(freeTds("pw", "sa", q(bad)), ConnectionStringError) << bad;
}

TEST(OdbcConnectionString, FreeTdsValuesAreCarriedUnchangedOrRefused) {
    struct Case {
        const char* password;
        const char* pwd; // the PWD attribute, or nullptr when refused
    };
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
        {"a;}b", nullptr},
        {"x};UID=other", nullptr},
        {"{a}", nullptr},
        {"my.dsn", nullptr},
        {"A.DSN;", nullptr},
    };
    for (const Case& c : cases) {
        if (c.pwd) {
            const QString s = freeTds(q(c.password));
            EXPECT_TRUE(s.contains(QStringLiteral(";UID=sa;") + q(c.pwd) + "DATABASE=master;"))
                << c.password << " -> " << s.toStdString();
        } else {
            EXPECT_THROW(freeTds(q(c.password)), ConnectionStringError) << c.password;
        }
    }
    EXPECT_THROW(freeTds("pw", q("u;}")), ConnectionStringError);
    EXPECT_THROW(freeTds("pw", "sa", q("x.dsn.example")), ConnectionStringError);
    EXPECT_TRUE(freeTds("pw", q("u;v")).contains(";UID={u;v};PWD=pw;"));
}

TEST(OdbcConnectionString, StandardDriversGetOdbcBraces) {
    odbc::DriverSettings settings;
    settings.driver = "ODBC Driver 18 for SQL Server";
    const auto odbcFor = [&](const char* password, const char* server) {
        return odbc::fromOleDb(oledb::loginConnectionString(q(password), "sa", q(server)), settings);
    };
    EXPECT_EQ(
        odbcFor("pw", "db01\\SQLEXPRESS,1600"),
        QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=db01\\SQLEXPRESS,1600;UID=sa;PWD=pw;"
                       "DATABASE=master;"));
    EXPECT_TRUE(odbcFor("a;}b", "db01").contains(";PWD={a;}}b};"));
    EXPECT_TRUE(odbcFor("{a}", "db01").contains(";PWD={{a}}};"));
    EXPECT_TRUE(odbcFor(" a", "db01").contains(";PWD={ a};"));
}

TEST(OdbcConnectionString, UnsupportedAttributesAreRefused) {
    EXPECT_THROW(odbc::fromOleDb("Provider=SQLOLEDB.1;Integrated Security=SSPI;Data Source=db01"),
                 ConnectionStringError);
    EXPECT_THROW(odbc::fromOleDb("Provider=SQLOLEDB.1;User ID=sa"), ConnectionStringError);
}

namespace {

// How the programs after us read an ODBC connection string: the driver manager (unixODBC) to find the
// driver, and FreeTDS before and after 1.4, which changed its reading of braced values. Each gives the
// attributes in order, or nothing for a string it rejects.
enum class Reader { UnixOdbc, FreeTds13, FreeTds14 };

std::optional<QList<QPair<QString, QString>>> readOdbc(const QString& s, Reader reader) {
    QList<QPair<QString, QString>> result;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && (s[i] == u';' || (reader == Reader::UnixOdbc && s[i].isSpace())))
            ++i;
        const qsizetype eq = s.indexOf(u'=', i);
        if (i >= n || eq < 0)
            break;
        const QString key = s.mid(i, eq - i).trimmed().toUpper();
        i = eq + 1;
        QString value;
        if (i < n && s[i] == u'{') {
            ++i;
            if (reader == Reader::FreeTds13) {
                qsizetype end = s.indexOf(QStringLiteral("};"), i);
                if (end < 0)
                    end = n;
                value = s.mid(i, end - i);
                i = end < n ? end + 1 : n;
            } else {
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
                if (reader == Reader::FreeTds14 && i < n && s[i] != u';')
                    return std::nullopt;
            }
        } else {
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

TEST(OdbcConnectionString, DriverManagerAndEveryFreeTdsReadTheTypedValuesAlike) {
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
                continue; // refused before anything is sent
            }
            for (Reader reader : {Reader::UnixOdbc, Reader::FreeTds13, Reader::FreeTds14}) {
                const auto attributes = readOdbc(odbcString, reader);
                ASSERT_TRUE(attributes.has_value()) << odbcString.toStdString();
                QStringList keys;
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
                EXPECT_EQ(keys.join(u','), QStringLiteral("DRIVER,SERVER,UID,PWD,DATABASE,TDS_VERSION,"
                                                          "CLIENTCHARSET,TIMEOUT"))
                    << odbcString.toStdString() << " reader " << int(reader);
            }
        }
    }
}
