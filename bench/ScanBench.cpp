// folionix scan against scanimage --batch: the same ten-sheet feeder batch of SANE's
// virtual test scanner, A4 at 300 dpi, in colour and in black and white. Each tool runs
// as its own process with the project's SANE configuration; the runs alternate.
//
// Two paces: "device" makes the virtual scanner as slow as a fast real feeder scanner
// (the backend sleeps after every buffer it sends), which is what a user waits for;
// "raw" lets it deliver as fast as memory allows, which shows the processing each tool
// adds (scanimage writes uncompressed files, folionix scan encodes a PDF).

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
    qint64 bytes = 0;
    bool ok = true;
};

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
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "No ", 3) == 0) {
            m.scanSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

Measured summarise(const std::vector<Measured>& runs) {
    Measured out;
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> scans;
    for (const Measured& m : runs) {
        times.push_back(m.seconds);
        scans.push_back(m.scanSeconds);
        cpu.push_back(m.cpuSeconds);
        out.peakMiB = std::max(out.peakMiB, m.peakMiB);
        out.ok = out.ok && m.ok;
        out.bytes = m.bytes;
    }
    out.seconds = median(times);
    out.scanSeconds = median(scans);
    out.cpuSeconds = median(cpu);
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
                "%.3f s (%+.1f %%), the rest is writing the PDF\n\n",
                (ours.seconds / theirs.seconds - 1.0) * 100.0, ours.scanSeconds,
                (ours.scanSeconds / theirs.seconds - 1.0) * 100.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = bench::argument(argc, argv, "--runs", 3);
    const int delay = bench::argument(argc, argv, "--delay", 5000);
    const QString folionix = QCoreApplication::applicationDirPath() + QStringLiteral("/folionix");
    if (QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty()) {
        std::fprintf(stderr, "scanimage not found (package sane-utils)\n");
        return 1;
    }
    QTemporaryDir temp;
    const QString raw = QStringLiteral(FOLIONIX_SOURCE_DIR "/platform/sane/config");
    const QString paced = pacedConfig(temp.filePath(QStringLiteral("paced")), delay);
    const QString outDir = temp.filePath(QStringLiteral("out"));
    std::printf("%d runs each, medians; device pace: %d µs pause per buffer of the backend\n\n",
                runs, delay);

    const Case cases[] = {{"Colour", "color", "Color", "8"},
                          {"Black and white", "bw", "Gray", "1"}};
    for (const auto& [pace, config] : {std::pair{"device", paced}, std::pair{"raw", raw}}) {
        for (const Case& c : cases) {
            const QStringList ours{folionix,
                                   QStringLiteral("scan"),
                                   QStringLiteral("-d"),
                                   QStringLiteral("test:0"),
                                   QStringLiteral("--feeder"),
                                   QStringLiteral("--dpi"),
                                   QStringLiteral("300"),
                                   QStringLiteral("--paper"),
                                   QStringLiteral("A4"),
                                   QStringLiteral("--mode"),
                                   QString::fromLatin1(c.ourMode),
                                   QStringLiteral("-o"),
                                   outDir + QStringLiteral("/scan.pdf")};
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
            for (int i = 0; i < runs; ++i) {
                ourRuns.push_back(run(ours, config, outDir));
                theirRuns.push_back(run(theirs, config, outDir));
            }
            report(c, pace, summarise(ourRuns), summarise(theirRuns));
        }
    }
    return 0;
}
