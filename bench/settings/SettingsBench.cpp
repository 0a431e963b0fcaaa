// Loads and saves a settings file of each of three kinds through LoadServerSettings and
// SaveServerSettings, against reading the same file into memory once (one QFile::readAll); a save
// also against the least that a safe save costs: that read, then the bytes written to a new file,
// synced and renamed over the old one.
//  blank   - [Tools] with User and Server, then blank lines to the end (soft is missing, so a load
//            looks through all of them and a save inserts soft above them);
//  invalid - [Tools] and "User=" followed by bytes 0xFF, which code page 936 has no character for;
//  random  - random bytes.
// Every case runs in a child process, so that its peak resident memory (VmHWM) is its own; the
// figure printed is that peak less the resident memory just before the case began. Times are
// medians of several runs; a save starts from a fresh copy of the file each time.
//
// Usage: bench_settings [megabytes]   (100 unless given)

#include "core/store/LocalStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int Repetitions = 3;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long long StatusKb(const char* Field) {
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray Prefix = QByteArray(Field) + ':';
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith(Prefix))
            return Line.mid(Prefix.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

void WriteKind(const QString& Path, const QByteArray& Kind, qint64 Size) {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create " + Path.toStdString());
    constexpr qint64 Chunk = 1 << 20;
    QByteArray Head;
    QByteArray Body(Chunk, '\0');
    if (Kind == "blank") {
        Head = "[Tools]\r\nUser=sa\r\nServer=SRV01\r\n";
        for (qint64 i = 0; i < Chunk; i += 2) {
            Body[i] = '\r';
            Body[i + 1] = '\n';
        }
    } else if (Kind == "invalid") {
        Head = "[Tools]\r\nUser=";
        Body.fill('\xFF');
    }
    QRandomGenerator Random(16);
    qint64 Written = File.write(Head);
    while (Written < Size) {
        if (Kind == "random")
            Random.fillRange(reinterpret_cast<quint32*>(Body.data()), Body.size() / 4);
        const qint64 N = std::min<qint64>(Body.size(), Size - Written);
        if (File.write(Body.constData(), N) != N)
            throw std::runtime_error("cannot write " + Path.toStdString());
        Written += N;
    }
}

// Runs one case in this process: prints milliseconds and peak memory growth in kB.
int Child(const QString& Op, const QString& Dir) {
    AppDir = Dir;
    const long long Before = StatusKb("VmRSS");
    // Best effort: resets VmHWM, so that start-up leaves no peak of its own behind.
    if (QFile ClearRefs(QStringLiteral("/proc/self/clear_refs")); ClearRefs.open(QIODevice::WriteOnly))
        ClearRefs.write("5");
    QElapsedTimer Timer;
    Timer.start();
    qsizetype Held = 0;
    if (Op == QLatin1String("read")) {
        QFile File(Dir + QStringLiteral("/zt.dat"));
        if (!File.open(QIODevice::ReadOnly))
            return 1;
        Held = File.readAll().size();
    } else if (Op == QLatin1String("rewrite")) {
        QFile File(Dir + QStringLiteral("/zt.dat"));
        if (!File.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray Bytes = File.readAll();
        const QByteArray New = QFile::encodeName(Dir + QStringLiteral("/zt.dat.new"));
        const int Fd = ::open(New.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (Fd < 0 || ::write(Fd, Bytes.constData(), Bytes.size()) != Bytes.size() || ::fsync(Fd) != 0 ||
            ::close(Fd) != 0 ||
            ::rename(New.constData(), QFile::encodeName(File.fileName()).constData()) != 0)
            return 1;
        Held = Bytes.size();
    } else if (Op == QLatin1String("load")) {
        QString User, Server;
        std::int32_t Soft = 0;
        LoadServerSettings(User, Server, Soft);
        Held = User.size() + Server.size();
    } else {
        SaveServerSettings(QStringLiteral("sa"), QStringLiteral("SRV01"), 1);
    }
    const double Ms = Timer.nsecsElapsed() / 1e6;
    std::printf("%f %lld %lld\n", Ms, StatusKb("VmHWM") - Before, static_cast<long long>(Held));
    return 0;
}

struct Figures {
    double Ms;
    double PeakKb;
};

Figures RunChild(const QString& Op, const QString& Dir) {
    QProcess Process;
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), Op, Dir});
    if (!Process.waitForFinished(-1) || Process.exitStatus() != QProcess::NormalExit ||
        Process.exitCode() != 0)
        throw std::runtime_error("the " + Op.toStdString() + " case failed");
    const QList<QByteArray> Out = Process.readAllStandardOutput().trimmed().split(' ');
    return {Out.value(0).toDouble(), Out.value(1).toDouble()};
}

Figures Median(std::vector<Figures> Runs) {
    std::sort(Runs.begin(), Runs.end(), [](const Figures& a, const Figures& b) { return a.Ms < b.Ms; });
    Figures M = Runs[Runs.size() / 2];
    for (const Figures& R : Runs)
        M.PeakKb = std::max(M.PeakKb, R.PeakKb);
    return M;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const QStringList Args = App.arguments();
    if (Args.size() == 4 && Args[1] == QLatin1String("--child"))
        return Child(Args[2], Args[3]);

    const qint64 Megabytes = Args.size() > 1 ? Args[1].toLongLong() : 100;
    const qint64 Size = Megabytes * 1000 * 1000;
    QTemporaryDir Dir(QDir::tempPath() + QStringLiteral("/bench_settings-XXXXXX"));
    if (!Dir.isValid())
        throw std::runtime_error("no temporary directory");
    const QString File = Dir.filePath(QStringLiteral("zt.dat"));

    std::printf("zt.dat of %lld MB; times are medians of %d child processes, memory is the peak growth\n"
                "of the worst of them; ratios are against the plain read of the same file in this run\n\n",
                Megabytes, Repetitions);
    std::printf("%-8s %-7s %10s %10s %12s %12s %10s\n", "kind", "case", "ms", "x read", "x rewrite",
                "peak MB", "memory x");
    for (const char* Kind : {"blank", "invalid", "random"}) {
        WriteKind(File, Kind, Size);
        std::vector<Figures> Reads, Loads, Rewrites, Saves;
        for (int i = 0; i < Repetitions; ++i) {
            Reads.push_back(RunChild(QStringLiteral("read"), Dir.path()));
            Loads.push_back(RunChild(QStringLiteral("load"), Dir.path()));
        }
        for (int i = 0; i < Repetitions; ++i) {
            Rewrites.push_back(RunChild(QStringLiteral("rewrite"), Dir.path()));
            Saves.push_back(RunChild(QStringLiteral("save"), Dir.path()));
            WriteKind(File, Kind, Size);
        }
        const Figures Read = Median(Reads), Rewrite = Median(Rewrites);
        const struct {
            const char* Name;
            Figures F;
        } Rows[] = {{"read", Read}, {"load", Median(Loads)}, {"rewrite", Rewrite}, {"save", Median(Saves)}};
        for (const auto& Row : Rows)
            std::printf("%-8s %-7s %10.1f %10.2f %12.2f %12.1f %10.2f\n", Kind, Row.Name, Row.F.Ms,
                        Row.F.Ms / Read.Ms, Row.F.Ms / Rewrite.Ms, Row.F.PeakKb * 1024 / 1e6,
                        Row.F.PeakKb * 1024 / Size);
        QFile::remove(File);
    }
    std::printf(
        "\ntargets: load and save at most 3x the plain read's time and 3x the file's size in memory;\n"
        "a save syncs the whole file to disk, so \"x rewrite\" is its ratio against the least that costs\n");
    return 0;
}
