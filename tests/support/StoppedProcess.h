#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/types.h>

// SIGSTOP stops a process's threads one by one, as each next enters the kernel: a thread that is
// running or was just woken may still act for a moment after kill() returns. True once every thread
// of the process shows state T (stopped) in /proc/PID/task/*/stat, false when that does not happen
// within the time given.
inline bool waitUntilEveryThreadStopped(pid_t pid, int timeoutMs = 10000) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        bool allStopped = !threads.isEmpty();
        for (const QString& thread : threads) {
            QFile stat(tasks + u'/' + thread + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // the thread ended meanwhile
            // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
                allStopped = false;
        }
        if (allStopped)
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
}
