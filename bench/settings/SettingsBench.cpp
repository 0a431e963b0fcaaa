// Loads and saves a settings file of each of three kinds through LocalStore::loadLastLogin and
// LocalStore::saveLastLogin, against reading the same file into memory once (one QFile::readAll); a save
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
// Usage: bench_settings [megabytes]   (60 unless given; the store refuses a zt.dat over 64 MiB)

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

constexpr int kRepetitions = 3;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong();
    return -1;
}

void writeKind(const QString& path, const QByteArray& kind, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create " + path.toStdString());
    constexpr qint64 chunk = 1 << 20;
    QByteArray head;
    QByteArray body(chunk, '\0');
    if (kind == "blank") {
        head = "[Tools]\r\nUser=sa\r\nServer=SRV01\r\n";
        for (qint64 i = 0; i < chunk; i += 2) {
            body[i] = '\r';
            body[i + 1] = '\n';
        }
    } else if (kind == "invalid") {
        head = "[Tools]\r\nUser=";
        body.fill('\xFF');
    }
    QRandomGenerator random(16);
    qint64 written = file.write(head);
    while (written < size) {
        if (kind == "random")
            random.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
        const qint64 n = std::min<qint64>(body.size(), size - written);
        if (file.write(body.constData(), n) != n)
            throw std::runtime_error("cannot write " + path.toStdString());
        written += n;
    }
}

// Runs one case in this process: prints milliseconds and peak memory growth in kB.
int child(const QString& op, const QString& dir) {
    const store::LocalStore local(dir);
    const long long before = statusKb("VmRSS");
    // Best effort: resets VmHWM, so that start-up leaves no peak of its own behind.
    if (QFile clearRefs(QStringLiteral("/proc/self/clear_refs")); clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
    QElapsedTimer timer;
    timer.start();
    qsizetype held = 0;
    if (op == QLatin1String("read")) {
        QFile file(dir + QStringLiteral("/zt.dat"));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        held = file.readAll().size();
    } else if (op == QLatin1String("rewrite")) {
        QFile file(dir + QStringLiteral("/zt.dat"));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray bytes = file.readAll();
        const QByteArray newPath = QFile::encodeName(dir + QStringLiteral("/zt.dat.new"));
        const int fd = ::open(newPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, bytes.constData(), bytes.size()) != bytes.size() || ::fsync(fd) != 0 ||
            ::close(fd) != 0 ||
            ::rename(newPath.constData(), QFile::encodeName(file.fileName()).constData()) != 0)
            return 1;
        held = bytes.size();
    } else if (op == QLatin1String("load")) {
        const store::LastLogin login = local.loadLastLogin();
        held = login.userName.size() + login.serverName.size();
    } else {
        local.saveLastLogin({QStringLiteral("sa"), QStringLiteral("SRV01"), 1});
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("%f %lld %lld\n", ms, statusKb("VmHWM") - before, static_cast<long long>(held));
    return 0;
}

struct Figures {
    double ms;
    double peakKb;
};

Figures runChild(const QString& op, const QString& dir) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), op, dir});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("the " + op.toStdString() + " case failed");
    const QList<QByteArray> out = process.readAllStandardOutput().trimmed().split(' ');
    return {out.value(0).toDouble(), out.value(1).toDouble()};
}

Figures median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.ms < b.ms; });
    Figures m = runs[runs.size() / 2];
    for (const Figures& r : runs)
        m.peakKb = std::max(m.peakKb, r.peakKb);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3]);

    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 60;
    const qint64 size = megabytes * 1000 * 1000;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_settings-XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error("no temporary directory");
    const QString file = dir.filePath(QStringLiteral("zt.dat"));

    std::printf("zt.dat of %lld MB; times are medians of %d child processes, memory is the peak growth\n"
                "of the worst of them; ratios are against the plain read of the same file in this run\n\n",
                megabytes, kRepetitions);
    std::printf("%-8s %-7s %10s %10s %12s %12s %10s\n", "kind", "case", "ms", "x read", "x rewrite",
                "peak MB", "memory x");
    for (const char* kind : {"blank", "invalid", "random"}) {
        writeKind(file, kind, size);
        std::vector<Figures> reads, loads, rewrites, saves;
        for (int i = 0; i < kRepetitions; ++i) {
            reads.push_back(runChild(QStringLiteral("read"), dir.path()));
            loads.push_back(runChild(QStringLiteral("load"), dir.path()));
        }
        for (int i = 0; i < kRepetitions; ++i) {
            rewrites.push_back(runChild(QStringLiteral("rewrite"), dir.path()));
            saves.push_back(runChild(QStringLiteral("save"), dir.path()));
            writeKind(file, kind, size);
        }
        const Figures read = median(reads), rewrite = median(rewrites);
        const struct {
            const char* name;
            Figures f;
        } rows[] = {{"read", read}, {"load", median(loads)}, {"rewrite", rewrite}, {"save", median(saves)}};
        for (const auto& row : rows)
            std::printf("%-8s %-7s %10.1f %10.2f %12.2f %12.1f %10.2f\n", kind, row.name, row.f.ms,
                        row.f.ms / read.ms, row.f.ms / rewrite.ms, row.f.peakKb * 1024 / 1e6,
                        row.f.peakKb * 1024 / size);
        QFile::remove(file);
    }
    std::printf(
        "\ntargets: load and save at most 3x the plain read's time and 3x the file's size in memory;\n"
        "a save syncs the whole file to disk, so \"x rewrite\" is its ratio against the least that costs\n");
    return 0;
}
