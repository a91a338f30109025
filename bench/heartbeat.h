#pragma once

// What the heartbeat benchmarks share: a 10 ms timer on the GUI thread that records the longest
// gap between its ticks, and the process's peak memory.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace zd::bench {

// The longest time the GUI thread left a 10 ms timer waiting, since the last reset.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, sinceLast_.restart());
        });
        sinceLast_.start();
        timer_.start();
    }
    void reset()
    {
        sinceLast_.restart();
        longest_ = 0;
    }
    qint64 longest() const { return std::max(longest_, sinceLast_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer sinceLast_;
    qint64 longest_ = 0;
};

// The most memory the process held since the last reset, in MB.
inline void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A figure of /proc/self/status in MB ("VmHWM", "VmRSS").
inline long statusMB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key) && line.mid(qsizetype(qstrlen(key))).startsWith(':'))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').front().toLong() / 1024;
    }
    return -1;
}

inline long peakMemoryMB()
{
    return statusMB("VmHWM");
}

// The memory the process holds now, in MB.
inline long residentMB()
{
    return statusMB("VmRSS");
}

struct Gap {
    qint64 longest = 0;  // ms
    double seconds = 0;
    long peakMB = 0;
    long startMB = -1; // held before, and after the work settled; -1: not measured
    long afterMB = -1;
};

inline void print(const char* name, const char* way, const Gap& gap)
{
    std::printf("%-28s %-9s longest gap %6lld ms   took %6.1f s   peak %5ld MB", name, way,
                static_cast<long long>(gap.longest), gap.seconds, gap.peakMB);
    if (gap.afterMB >= 0)
        std::printf("   held %5ld -> %5ld MB", gap.startMB, gap.afterMB);
    std::printf("\n");
    std::fflush(stdout);
}

// `ratio` is the baseline's longest gap over ours.
inline void compare(const char* name, const Gap& ours, const Gap& plain)
{
    print(name, "ours", ours);
    print(name, "baseline", plain);
    std::printf("%-28s ratio %.1f\n", name, double(plain.longest) / double(std::max<qint64>(ours.longest, 1)));
    std::fflush(stdout);
}

} // namespace zd::bench
