// Times two user actions of the tool window against the TDS test server on loopback and compares each
// with the same statements issued directly through Qt SQL in a minimal loop on the same server:
//  (a) the login with the first listing of 10,000 account sets (until both grids are filled);
//  (b) hide all over 1,000 account sets.
// Prints the median of several repetitions and the ratios.

#include "LoginServer.h"

#include "Application.h"
#include "ConnectionString.h"
#include "New_grid.h"
#include "SuperMsg.h"
#include "TdsTestServer.h"
#include "t_comm.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int LoginRows = 10000;
constexpr int HideRows = 1000;
constexpr int Repetitions = 5;
const char* const Password = "bench";

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// Empties both tables and lists `Rows` account sets in ztdb.
void FillCatalogue(tds_test_server::Server& Server, int Rows) {
    Server.run("DELETE FROM ztdb");
    Server.run("DELETE FROM ztdbbk");
    constexpr int Chunk = 500;
    for (int First = 1; First <= Rows; First += Chunk) {
        std::string Sql = "INSERT INTO ztdb (ztname, dbname) VALUES ";
        for (int i = First; i < First + Chunk && i <= Rows; ++i) {
            if (i != First)
                Sql += ", ";
            Sql += "('" + QStringLiteral("演示帐套%1").arg(i, 6, 10, QLatin1Char('0')).toStdString() +
                   "', 'AIS" + std::to_string(100000 + i) + "')";
        }
        Server.run(Sql);
    }
}

class Bench {
public:
    Bench() {
        tds_test_server::Options Options;
        Options.password = Password;
        Server = std::make_unique<tds_test_server::Server>(Options);
        Server->start();
        Server->run("CREATE TABLE ztdb (ztname varchar(50) NULL, dbname varchar(50) NULL)");
        Server->run("CREATE TABLE ztdbbk (ztid int IDENTITY (1, 1) NOT NULL, dbname varchar(50) NULL, "
                    "ztname varchar(50) NULL)");
        ServerName = QStringLiteral("127.0.0.1,%1").arg(Server->port());
        OdbcString =
            platform::odbc::fromOleDb(platform::oledb::loginConnectionString(Password, "sa", ServerName));
    }

    // A logged-in window; the time of the login (until both grids are filled) in milliseconds.
    std::unique_ptr<TLoginServerFm> WindowLogin(double& Ms) {
        AppDir = Dir.path();
        auto Fm = std::make_unique<TLoginServerFm>();
        Fm->show();
        Fm->ComboBox1->setCurrentIndex(0);
        Fm->Edit2->setText(ServerName);
        Fm->UserName_Edit->setText("sa");
        Fm->Edit1->setText(Password);
        QElapsedTimer Timer;
        Timer.start();
        Fm->BitBtn1Click();
        Ms = Timer.nsecsElapsed() / 1e6;
        if (Fm->BitBtn1->isEnabled() || !Recorder.calls().empty())
            throw std::runtime_error("the window did not log in");
        return Fm;
    }

    double WindowHideAll() {
        double LoginMs = 0;
        auto Fm = WindowLogin(LoginMs);
        QElapsedTimer Timer;
        Timer.start();
        Fm->SpeedButton3Click();
        const double Ms = Timer.nsecsElapsed() / 1e6;
        if (!Fm->SupGrids1->cell(0, 1).isEmpty() || Fm->SupGrids2->cell(0, HideRows).isEmpty() ||
            !Recorder.calls().empty())
            throw std::runtime_error("hide all did not move every account set");
        return Ms;
    }

    // The same statements straight through Qt SQL: connect, the two existence queries, both listings.
    double DirectLogin() {
        QElapsedTimer Timer;
        Timer.start();
        {
            QSqlDatabase Db = Connect();
            for (const char* Table : {"ztdb", "ztdbbk"})
                Read(Db, QStringLiteral("select * from sysobjects where type='U' and name='%1'").arg(Table));
            Names.clear();
            Read(Db, "select * from ztdb");
            Read(Db, "select * from ztdbbk");
            Db.close();
        }
        QSqlDatabase::removeDatabase("direct");
        return Timer.nsecsElapsed() / 1e6;
    }

    // The same statements as hide all: per row a transaction with the delete and the insert, then both
    // listings; prepared statements reused.
    double DirectHideAll() {
        QSqlDatabase Db = Connect();
        std::vector<std::pair<QString, QString>> Shown;
        {
            QSqlQuery List(Db);
            List.setForwardOnly(true);
            List.exec("select * from ztdb");
            while (List.next())
                Shown.emplace_back(List.value(0).toString(), List.value(1).toString());
        }
        QElapsedTimer Timer;
        Timer.start();
        {
            QSqlQuery Plain(Db), Delete(Db), Insert(Db);
            for (QSqlQuery* Q : {&Plain, &Delete, &Insert})
                Q->setForwardOnly(true);
            Delete.prepare("delete from ztdb where ztname=? and dbname=?");
            Insert.prepare("insert into ztdbbk (ztname, dbname) values (?, ?)");
            for (const auto& [Name, DbName] : Shown) {
                Check(Plain.exec("BEGIN TRANSACTION"), Plain);
                Delete.bindValue(0, Name);
                Delete.bindValue(1, DbName);
                Check(Delete.exec(), Delete);
                const int Removed = Delete.numRowsAffected();
                Insert.bindValue(0, Name);
                Insert.bindValue(1, DbName);
                for (int i = 0; i < Removed; ++i)
                    Check(Insert.exec(), Insert);
                Check(Plain.exec("COMMIT TRANSACTION"), Plain);
            }
            Names.clear();
            Read(Db, "select * from ztdb");
            Read(Db, "select * from ztdbbk");
        }
        const double Ms = Timer.nsecsElapsed() / 1e6;
        if (Names.size() != Shown.size())
            throw std::runtime_error("the direct hide all did not move every account set");
        Db.close();
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase("direct");
        return Ms;
    }

    std::unique_ptr<tds_test_server::Server> Server;
    QTemporaryDir Dir;
    SuperMsgRecorder Recorder;

private:
    QSqlDatabase Connect() {
        QSqlDatabase Db = QSqlDatabase::addDatabase("QODBC", "direct");
        Db.setDatabaseName(OdbcString);
        Db.setConnectOptions("SQL_ATTR_LOGIN_TIMEOUT=5");
        if (!Db.open())
            throw std::runtime_error(Db.lastError().text().toStdString());
        return Db;
    }
    static void Check(bool Ok, const QSqlQuery& Q) {
        if (!Ok)
            throw std::runtime_error(Q.lastError().text().toStdString());
    }
    // Reads a result to its end, keeping the account-set rows' two values as text.
    void Read(const QSqlDatabase& Db, const QString& Sql) {
        QSqlQuery Q(Db);
        Q.setForwardOnly(true);
        Check(Q.exec(Sql), Q);
        const bool Catalogue = Sql.startsWith("select * from ztdb");
        while (Q.next())
            if (Catalogue)
                Names.emplace_back(Q.value(0).toString(), Q.value(1).toString());
        Q.finish();
    }

    QString ServerName;
    QString OdbcString;
    std::vector<std::pair<QString, QString>> Names;
};

void Report(const char* What, const std::vector<double>& Window, const std::vector<double>& Direct,
            double Target) {
    const double W = Median(Window), D = Median(Direct);
    std::printf("%-44s window %9.1f ms   Qt SQL %9.1f ms   ratio %.2f (target <= %.1f)\n", What, W, D, W / D,
                Target);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    platform::setErrorReport(
        [](const QString& Text) { std::fprintf(stderr, "error: %s\n", qPrintable(Text)); });
    try {
        Bench B;
        std::vector<double> LoginWindow, LoginDirect, HideWindow, HideDirect;

        FillCatalogue(*B.Server, LoginRows);
        for (int i = 0; i < Repetitions; ++i) {
            double Ms = 0;
            B.WindowLogin(Ms);
            LoginWindow.push_back(Ms);
            LoginDirect.push_back(B.DirectLogin());
        }
        for (int i = 0; i < Repetitions; ++i) {
            FillCatalogue(*B.Server, HideRows);
            HideWindow.push_back(B.WindowHideAll());
            FillCatalogue(*B.Server, HideRows);
            HideDirect.push_back(B.DirectHideAll());
        }
        std::printf("median of %d repetitions, TDS test server on loopback\n", Repetitions);
        Report("(a) login + first listing of 10,000", LoginWindow, LoginDirect, 1.5);
        Report("(b) hide all over 1,000", HideWindow, HideDirect, 1.3);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "bench_login: %s\n", E.what());
        return 1;
    }
    return 0;
}
