// folionix scan against scanimage --batch: the same ten-sheet feeder batch of SANE's
// virtual test scanner, A4 at 300 dpi, in colour and in black and white. Each tool runs
// as its own process with the project's SANE configuration; the runs alternate.
// folionix scan runs the driver in its driver host (folionix-scanner), which it starts
// and ends itself; its processor time counts into folionix scan's.
//
// Two paces: "device" makes the virtual scanner as slow as a fast real feeder scanner
// (the backend sleeps after every buffer it sends), which is what a user waits for;
// "raw" lets it deliver as fast as memory allows, which shows the processing each tool
// adds (scanimage writes uncompressed files, folionix scan encodes a PDF).
//
// With --memory: the peak memory of folionix scan for one colour A4 sheet at 600 dpi
// against ten from the feeder (the sheets must not pile up in memory).
//
// With --twain: folionix scan from the simulated TWAIN feeder (memory transfer, in the
// same driver host) against folionix scan from SANE's test backend, both drawing the
// "Grid" picture, alternating; at raw pace, and at device pace with the simulator set
// to the data rate the paced backend showed in the same run. The goal: at most 10 ms
// more processor time per page at raw pace, and within 5 % wall time at device pace.

#include "BenchArguments.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Measured {
    double seconds = 0;
    double scanSeconds = 0; ///< until the last page was reported (folionix scan only)
    double cpuSeconds = 0;
    double peakMiB = 0;
    double hostCpuSeconds = 0; ///< the driver host's part (folionix scan only)
    double hostPeakMiB = 0;
    std::vector<double> pageSeconds; ///< when each page was in the list
    qint64 bytes = 0;
    bool ok = true;
};

/// The child processes of `pid` (Linux: /proc/PID/task/PID/children).
std::vector<long> childrenOf(long pid) {
    std::vector<long> out;
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& part : file.readAll().simplified().split(' ')) {
            if (!part.isEmpty()) {
                out.push_back(part.toLong());
            }
        }
    }
    return out;
}

/// Processor seconds and peak resident memory (MiB) of a running process.
std::pair<double, double> processUsage(long pid) {
    double cpu = 0;
    double peak = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command's closing parenthesis; utime and stime are 14 and 15.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) {
            cpu = double(fields[11].toLongLong() + fields[12].toLongLong()) /
                  double(sysconf(_SC_CLK_TCK));
        }
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    return {cpu, peak};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    for (const QFileInfo& info : QDir(path).entryInfoList(QDir::Files)) {
        total += info.size();
    }
    return total;
}

/// Runs `args` with SANE_CONFIG_DIR set, its output thrown away, and measures it.
Measured run(const QStringList& args, const QString& saneConfig, const QString& outDir) {
    QDir(outDir).removeRecursively();
    QDir().mkpath(outDir);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "SANE_CONFIG_DIR=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("SANE_CONFIG_DIR=" + saneConfig.toStdString());
    std::vector<char*> envp;
    for (std::string& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    for (const QString& a : args) {
        argStrings.push_back(a.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    // Standard output comes through a pipe: folionix scan prints a line per page as it
    // arrives, which dates the end of the scanning apart from the saving.
    int pipeFds[2];
    Measured m;
    if (pipe(pipeFds) != 0) {
        m.ok = false;
        return m;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        m.ok = false;
        return m;
    }
    FILE* out = fdopen(pipeFds[0], "r");
    char line[512];
    std::vector<long> hosts;
    while (std::fgets(line, sizeof line, out)) {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (std::strncmp(line, "No ", 3) == 0) {
            m.scanSeconds = now;
            m.pageSeconds.push_back(now);
            if (hosts.empty()) {
                hosts = childrenOf(pid);
            }
        } else if (std::strstr(line, "gespeichert") && !hosts.empty()) {
            // The host still runs (it ends with folionix scan): its share so far is all.
            const auto [cpu, peak] = processUsage(hosts.front());
            m.hostCpuSeconds = cpu;
            m.hostPeakMiB = peak;
        }
    }
    std::fclose(out);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMiB = double(usage.ru_maxrss) / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.bytes = folderBytes(outDir);
    return m;
}

/// `folionix scan` of a feeder batch of A4 sheets at 300 dpi from `device` in `mode`.
QStringList scanCommand(const QString& folionix, const QString& device, const char* mode,
                        const QString& outDir) {
    return {folionix,
            QStringLiteral("scan"),
            QStringLiteral("-d"),
            device,
            QStringLiteral("--feeder"),
            QStringLiteral("--dpi"),
            QStringLiteral("300"),
            QStringLiteral("--paper"),
            QStringLiteral("A4"),
            QStringLiteral("--mode"),
            QString::fromLatin1(mode),
            QStringLiteral("-o"),
            outDir + QStringLiteral("/scan.pdf")};
}

Measured summarise(const std::vector<Measured>& runs) {
    Measured out;
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> scans;
    std::vector<double> hostCpu;
    size_t pages = 0;
    for (const Measured& m : runs) {
        times.push_back(m.seconds);
        scans.push_back(m.scanSeconds);
        cpu.push_back(m.cpuSeconds);
        hostCpu.push_back(m.hostCpuSeconds);
        out.peakMiB = std::max(out.peakMiB, m.peakMiB);
        out.hostPeakMiB = std::max(out.hostPeakMiB, m.hostPeakMiB);
        out.ok = out.ok && m.ok;
        out.bytes = m.bytes;
        pages = std::max(pages, m.pageSeconds.size());
    }
    out.seconds = median(times);
    out.scanSeconds = median(scans);
    out.cpuSeconds = median(cpu);
    out.hostCpuSeconds = median(hostCpu);
    for (size_t i = 0; i < pages; ++i) {
        std::vector<double> at;
        for (const Measured& m : runs) {
            if (i < m.pageSeconds.size()) {
                at.push_back(m.pageSeconds[i]);
            }
        }
        out.pageSeconds.push_back(median(at));
    }
    return out;
}

/// The project's configuration with the virtual scanner slowed down.
QString pacedConfig(const QString& folder, int delayMicroseconds) {
    const QString source = QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config/");
    QDir().mkpath(folder);
    QFile::copy(source + QStringLiteral("dll.conf"), folder + QStringLiteral("/dll.conf"));
    QFile in(source + QStringLiteral("test.conf"));
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    text.replace("read-delay false", "read-delay true");
    text.replace("read-delay-duration 1000",
                 "read-delay-duration " + QByteArray::number(delayMicroseconds));
    QFile out(folder + QStringLiteral("/test.conf"));
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return folder;
}

/// A configuration whose virtual scanner draws the "Grid" picture.
QString gridConfig(const QString& folder, int delayMicroseconds) {
    pacedConfig(folder, delayMicroseconds);
    QFile file(folder + QStringLiteral("/test.conf"));
    file.open(QIODevice::ReadOnly);
    QByteArray text = file.readAll();
    file.close();
    text.replace("test-picture \"Color pattern\"", "test-picture \"Grid\"");
    if (delayMicroseconds == 0) {
        text.replace("read-delay true", "read-delay false");
    }
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    return folder;
}

struct Case {
    const char* name;
    const char* ourMode;
    const char* saneMode;
    const char* depth;
};

void report(const Case& c, const char* pace, const Measured& ours, const Measured& theirs) {
    std::printf("%s, %s pace: 10 A4 sheets at 300 dpi from the feeder\n", c.name, pace);
    for (const auto& [name, m] :
         {std::pair{"folionix scan", ours}, std::pair{"scanimage", theirs}}) {
        std::printf(
            "  %-13s: %7.3f s (cpu %6.3f s)  %5.2f pages/s  output %9.1f KiB  peak %6.1f MiB%s\n",
            name, m.seconds, m.cpuSeconds, 10 / m.seconds, m.bytes / 1024.0, m.peakMiB,
            m.ok ? "" : "  FAILED");
    }
    std::printf("  overhead     : %+.1f %% of scanimage's time; the tenth page had arrived after "
                "%.3f s (%+.1f %%), the rest is writing the PDF\n",
                (ours.seconds / theirs.seconds - 1.0) * 100.0, ours.scanSeconds,
                (ours.scanSeconds / theirs.seconds - 1.0) * 100.0);
    std::printf("  pages in list:");
    for (double t : ours.pageSeconds) {
        std::printf(" %.2f", t);
    }
    std::printf(
        " s\n  driver host  : cpu %.3f s (%.0f %% of folionix scan's %.3f s), peak %.1f MiB\n\n",
        ours.hostCpuSeconds,
        ours.cpuSeconds > 0 ? ours.hostCpuSeconds / ours.cpuSeconds * 100.0 : 0.0, ours.cpuSeconds,
        ours.hostPeakMiB);
}

/// Peak memory of folionix scan for one colour A4 sheet at 600 dpi against ten.
int memoryReport(const QString& folionix, const QString& config, const QString& outDir, int runs) {
    auto scanArgs = [&](bool feeder) {
        QStringList args{folionix,
                         QStringLiteral("scan"),
                         QStringLiteral("-d"),
                         QStringLiteral("test:0"),
                         QStringLiteral("--dpi"),
                         QStringLiteral("600"),
                         QStringLiteral("--paper"),
                         QStringLiteral("A4"),
                         QStringLiteral("--mode"),
                         QStringLiteral("color"),
                         QStringLiteral("-o"),
                         outDir + QStringLiteral("/scan.pdf")};
        if (feeder) {
            args << QStringLiteral("--feeder");
        }
        return args;
    };
    std::vector<Measured> one;
    std::vector<Measured> ten;
    for (int i = 0; i < runs; ++i) {
        one.push_back(run(scanArgs(false), config, outDir));
        ten.push_back(run(scanArgs(true), config, outDir));
    }
    const Measured a = summarise(one);
    const Measured b = summarise(ten);
    std::printf(
        "Colour A4 at 600 dpi, peak resident memory of folionix scan (driver host apart)\n");
    std::printf("  one sheet  : %7.1f MiB  (host %.1f MiB)  %7.3f s%s\n", a.peakMiB, a.hostPeakMiB,
                a.seconds, a.ok ? "" : "  FAILED");
    std::printf("  ten sheets : %7.1f MiB  (host %.1f MiB)  %7.3f s%s\n", b.peakMiB, b.hostPeakMiB,
                b.seconds, b.ok ? "" : "  FAILED");
    std::printf("  ratio      : %.2f (goal: at most 2)\n",
                a.peakMiB > 0 ? b.peakMiB / a.peakMiB : 0.0);
    return a.ok && b.ok ? 0 : 1;
}

/// The simulator's script: one feeder of ten A4 "Grid" sheets at `rate` bytes per
/// second (0: as fast as it goes). The source says it is ready at once, as the backend
/// starts at once: the simulator's default pause before that message is no device time.
QString twainScript(const QString& path, double rate) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray("[Bench Feeder]\nsheets = 10\npicture = grid\nwidth_mm = 210\n"
                          "height_mm = 297\nmessage_delay_ms = 0\nrate = ") +
               QByteArray::number(rate, 'f', 0) + "\n");
    return path;
}

/// folionix scan from the simulated TWAIN feeder against folionix scan from SANE's test
/// backend, both in the same driver host.
int twainReport(const QString& folionix, const QString& temp, const QString& outDir, int runs,
                int delay) {
    const QString simulator =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bin/libtwainsim.so");
    if (!QFile::exists(simulator)) {
        std::fprintf(stderr, "%s not found (build the target twainsim)\n", qPrintable(simulator));
        return 1;
    }
    qputenv("FOLIONIX_TWAIN_DSM", simulator.toLocal8Bit());
    const QString rawConfig = gridConfig(temp + QStringLiteral("/grid-raw"), 0);
    const QString pacedGrid = gridConfig(temp + QStringLiteral("/grid-paced"), delay);
    const QString script = temp + QStringLiteral("/twainsim.ini");
    std::printf("%d runs each, medians; device pace: %d µs pause per buffer of the backend, "
                "the simulator at the backend's rate of the same run\n\n",
                runs, delay);
    struct Mode {
        const char* name;
        const char* mode;
        double sheetBytes; ///< bytes the simulator sends per sheet (2480 x 3508 pixels)
    };
    const Mode modes[] = {{"Colour", "color", 2480.0 * 3508 * 3}, {"Lineart", "bw", 310.0 * 3508}};
    bool ok = true;
    for (const bool paced : {false, true}) {
        for (const Mode& m : modes) {
            auto args = [&](const char* device) {
                return scanCommand(folionix, QString::fromLatin1(device), m.mode, outDir);
            };
            std::vector<Measured> twainRuns;
            std::vector<Measured> saneRuns;
            double rate = 0;
            for (int i = 0; i < runs; ++i) {
                const Measured sane = run(args("test:0"), paced ? pacedGrid : rawConfig, outDir);
                saneRuns.push_back(sane);
                // The backend's pace: its sheets from the first to the tenth.
                if (paced && sane.pageSeconds.size() >= 10 &&
                    sane.pageSeconds[9] > sane.pageSeconds[0]) {
                    rate = m.sheetBytes * 9 / (sane.pageSeconds[9] - sane.pageSeconds[0]);
                }
                qputenv("FOLIONIX_TWAINSIM_SCRIPT",
                        twainScript(script, paced ? rate : 0).toLocal8Bit());
                twainRuns.push_back(run(args("Bench Feeder"), rawConfig, outDir));
            }
            const Measured t = summarise(twainRuns);
            const Measured s = summarise(saneRuns);
            ok = ok && t.ok && s.ok;
            std::printf(
                "%s, %s pace: 10 A4 sheets at 300 dpi from the feeder, \"Grid\"%s\n", m.name,
                paced ? "device" : "raw",
                paced ? qPrintable(
                            QStringLiteral(" (simulator at %1 MB/s)").arg(rate / 1e6, 0, 'f', 2))
                      : "");
            for (const auto& [name, r] : {std::pair{"TWAIN", t}, std::pair{"SANE", s}}) {
                std::printf("  %-6s: %7.3f s (cpu %6.3f s)  tenth page %7.3f s  peak %6.1f MiB "
                            "(host %6.1f MiB)%s\n",
                            name, r.seconds, r.cpuSeconds, r.scanSeconds, r.peakMiB, r.hostPeakMiB,
                            r.ok ? "" : "  FAILED");
            }
            std::printf(
                "  per page: TWAIN - SANE = %+.1f ms cpu, %+.1f ms wall (wall %+.1f %%)\n\n",
                (t.cpuSeconds - s.cpuSeconds) * 100.0, (t.seconds - s.seconds) * 100.0,
                s.seconds > 0 ? (t.seconds / s.seconds - 1.0) * 100.0 : 0.0);
        }
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = bench::argument(argc, argv, "--runs", 3);
    const int delay = bench::argument(argc, argv, "--delay", 5000);
    // Another folionix program to compare with in the same run (an earlier build).
    QString baseline;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--baseline") == 0) {
            baseline = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    const QString folionix = QCoreApplication::applicationDirPath() + QStringLiteral("/folionix");
    if (QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty()) {
        std::fprintf(stderr, "scanimage not found (package sane-utils)\n");
        return 1;
    }
    QTemporaryDir temp;
    const QString raw = QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config");
    const QString paced = pacedConfig(temp.filePath(QStringLiteral("paced")), delay);
    const QString outDir = temp.filePath(QStringLiteral("out"));
    if (std::find_if(argv, argv + argc, [](const char* a) {
            return std::strcmp(a, "--memory") == 0;
        }) != argv + argc) {
        return memoryReport(folionix, raw, outDir, runs);
    }
    if (std::find_if(argv, argv + argc,
                     [](const char* a) { return std::strcmp(a, "--twain") == 0; }) != argv + argc) {
        return twainReport(folionix, temp.path(), outDir, runs, delay);
    }
    std::printf("%d runs each, medians; device pace: %d µs pause per buffer of the backend\n\n",
                runs, delay);

    const Case cases[] = {{"Colour", "color", "Color", "8"},
                          {"Black and white", "bw", "Gray", "1"}};
    for (const auto& [pace, config] : {std::pair{"device", paced}, std::pair{"raw", raw}}) {
        for (const Case& c : cases) {
            const QStringList ours =
                scanCommand(folionix, QStringLiteral("test:0"), c.ourMode, outDir);
            // The same area: A4 as the paper list holds it, 8.3 x 11.7 inches.
            const QStringList theirs{QStringLiteral("scanimage"),
                                     QStringLiteral("-d"),
                                     QStringLiteral("test:0"),
                                     QStringLiteral("--source"),
                                     QStringLiteral("Automatic Document Feeder"),
                                     QStringLiteral("--mode"),
                                     QString::fromLatin1(c.saneMode),
                                     QStringLiteral("--depth"),
                                     QString::fromLatin1(c.depth),
                                     QStringLiteral("--resolution"),
                                     QStringLiteral("300"),
                                     QStringLiteral("-l"),
                                     QStringLiteral("0"),
                                     QStringLiteral("-t"),
                                     QStringLiteral("0"),
                                     QStringLiteral("-x"),
                                     QStringLiteral("210.82"),
                                     QStringLiteral("-y"),
                                     QStringLiteral("297.18"),
                                     QStringLiteral("--batch=") + outDir +
                                         QStringLiteral("/page%d.pnm")};
            std::vector<Measured> ourRuns;
            std::vector<Measured> theirRuns;
            std::vector<Measured> baselineRuns;
            QStringList other = ours;
            other[0] = baseline;
            for (int i = 0; i < runs; ++i) {
                ourRuns.push_back(run(ours, config, outDir));
                theirRuns.push_back(run(theirs, config, outDir));
                if (!baseline.isEmpty()) {
                    baselineRuns.push_back(run(other, config, outDir));
                }
            }
            report(c, pace, summarise(ourRuns), summarise(theirRuns));
            if (!baseline.isEmpty()) {
                const Measured b = summarise(baselineRuns);
                const Measured o = summarise(ourRuns);
                std::printf("  baseline     : %7.3f s (cpu %6.3f s), %+.1f %% of scanimage's time; "
                            "this build %+.1f %% of the baseline's\n\n",
                            b.seconds, b.cpuSeconds,
                            (b.seconds / summarise(theirRuns).seconds - 1.0) * 100.0,
                            (o.seconds / b.seconds - 1.0) * 100.0);
            }
        }
    }
    return 0;
}
