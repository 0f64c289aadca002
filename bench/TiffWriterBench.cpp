// folionix tiff against tiffcp: 100 bilevel and 30 colour A4 pages from uncompressed
// TIFF files, written as one Group 4 file and one LZW (predictor 2) file by each. The
// colour pages' LZW strips are coded on every core (goal: at most 0.6 of tiffcp's time).
//
//   build/out/bench_tiff_writer [--bilevel N] [--colour N] [--runs N] [--keep DIR]
//
// The inputs are four bilevel and three colour pages, repeated through hard links so
// that the input files do not fill the page cache. Times are wall-clock medians of
// the runs; peak memory is the child process's maximum resident set size.

#include "BenchArguments.h"
#include "BenchPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Used by posix_spawnp in the launcher process, which was forked before main sets QT_QPA_PLATFORM,
// so spawned programs see the environment as it stood at the fork.
extern char** environ;

namespace {

// One program run's result. The launcher sends it back through the reply pipe as raw bytes, so it
// has to stay a plain, trivially copyable struct.
struct Measured {
    double seconds = 0;    ///< wall clock
    double cpuSeconds = 0; ///< user and system time
    // ru_maxrss divided by 1024; on Linux ru_maxrss is given in KiB.
    double peakMiB = 0;
    // Filled in by run() from the output file's size, not by the launcher.
    qint64 bytes = 0;
    // False when the spawn failed, a pipe broke, or the program did not exit with status 0;
    // medianOf ANDs it over all runs.
    bool ok = true;
};

// Writes an uncompressed 1-bit min-is-white TIFF with 64-row strips, the input that both programs
// convert to Group 4.
void writeBilevelTiff(const QString& path, const QImage& page) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uchar> row(static_cast<std::size_t>(page.bytesPerLine()));
    for (int y = 0; y < page.height(); ++y) {
        const uchar* source = page.constScanLine(y);
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Min-is-white reads 1 as black, so each bit is inverted: a black pixel stored as 0 in
            // the page becomes 1 in the file.
            row[i] = static_cast<uchar>(~source[i]); // page form: 0 is black
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // TIFFClose writes the directory; the file is not a complete TIFF before it.
    TIFFClose(tiff);
}

// The scan lines go to libtiff unchanged, so `page` has to hold packed 8-bit RGB (three bytes per
// pixel) for these tags to describe it.
void writeColourTiff(const QString& path, const QImage& page) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < page.height(); ++y) {
        // TIFFWriteScanline takes a non-const buffer pointer, hence the cast.
        TIFFWriteScanline(tiff, const_cast<uchar*>(page.constScanLine(y)),
                          static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
}

/// `count` input files named after `stem`, repeating the distinct `variants` by hard link.
QStringList makeInputs(const QDir& dir, const QString& stem, const QStringList& variants,
                       int count) {
    QStringList inputs;
    for (int i = 0; i < count; ++i) {
        // Zero-padded position, e.g. stem "colour" and i 12 give "colour-012.tif".
        const QString name =
            dir.filePath(QStringLiteral("%1-%2.tif").arg(stem).arg(i, 3, 10, QLatin1Char('0')));
        // Cycles through the variants: with four bilevel variants, page 5 is another name for
        // variant 1. `variants` must not be empty.
        const QString& source = variants[i % variants.size()];
        // A hard link is a second name for the same file, so every repeat shares one set of cached
        // pages. Only when linking does not succeed is a real copy made, which takes its own
        // space.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) !=
            0) {
            QFile::copy(source, name);
        }
        inputs << name;
    }
    return inputs;
}

// The peak memory the kernel reports for a child includes the resident size of the
// process it was started from (Linux carries it over at exec). The programs are
// therefore started by a small launcher process forked before this benchmark builds
// its pages, so the figures show the programs' own peaks.
class Launcher {
public:
    // Two pipes: request carries commands to the launcher, reply carries results back. After the
    // fork each side closes the ends it does not use, so that closing m_request later gives the
    // launcher end-of-file.
    Launcher() {
        int request[2];
        int reply[2];
        if (pipe(request) != 0 || pipe(reply) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(request[1]);
            close(reply[0]);
            serve(request[0], reply[1]);
            // _exit, so the forked copy does not run the parent's exit handlers or flush its
            // duplicated stdio buffers.
            _exit(0);
        }
        close(request[0]);
        close(reply[1]);
        m_request = request[1];
        m_reply = reply[0];
    }

    // m_request must be closed before waitpid: that end-of-file is what ends serve(), otherwise
    // waitpid would wait forever.
    ~Launcher() {
        close(m_request);
        close(m_reply);
        waitpid(m_pid, nullptr, 0);
    }

    // Sends a 64-bit length, then every argument with its terminating NUL. For example
    // {"tiffcp","-c","g4"} gives 7 + 3 + 3 = 13 bytes. The call blocks until the launcher replies.
    Measured run(const QStringList& command) {
        std::string message;
        for (const QString& part : command) {
            message += QFile::encodeName(part).toStdString();
            message += '\0';
        }
        const std::uint64_t size = message.size();
        Measured measured;
        // Any pipe failure marks the run as failed; the reply is the raw bytes of a Measured.
        if (!writeAll(m_request, &size, sizeof size) ||
            !writeAll(m_request, message.data(), message.size()) ||
            !readAll(m_reply, &measured, sizeof measured)) {
            measured.ok = false;
        }
        return measured;
    }

private:
    // Loops because write on a pipe may take fewer bytes than asked; a return of 0 or less gives
    // false.
    static bool writeAll(int fd, const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = write(fd, p, size);
            if (n <= 0) {
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // A return of 0 means the other end was closed; serve() treats that as its signal to stop.
    static bool readAll(int fd, void* data, std::size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = read(fd, p, size);
            if (n <= 0) {
                return false;
            }
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Runs in the launcher process, one command at a time, until the parent closes the request
    // pipe.
    static void serve(int requests, int replies) {
        std::uint64_t size = 0;
        while (readAll(requests, &size, sizeof size)) {
            std::string message(size, '\0');
            if (!readAll(requests, message.data(), size)) {
                return;
            }
            std::vector<char*> argv;
            // Splits at each NUL by advancing past strlen + 1: "tiffcp\0-c\0" gives pointers at
            // offsets 0 and 7. The pointers point into `message`, which outlives spawnAndWait.
            for (std::size_t at = 0; at < message.size(); at += std::strlen(&message[at]) + 1) {
                argv.push_back(&message[at]);
            }
            // posix_spawnp requires a null-terminated argument list.
            argv.push_back(nullptr);
            const Measured measured = spawnAndWait(argv);
            writeAll(replies, &measured, sizeof measured);
        }
    }

    // Standard output goes to /dev/null while standard error is inherited. posix_spawnp searches
    // PATH, so "tiffcp" is found by name. The clock starts before the spawn, so the time includes
    // exec and loading.
    static Measured spawnAndWait(std::vector<char*>& argv) {
        Measured measured;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            measured.ok = false;
            return measured;
        }
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child only, so ru_maxrss is the program's own peak.
        wait4(pid, &status, 0, &usage);
        measured.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Adds user and system time; the microsecond fields are summed and then divided by 1e6.
        measured.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        measured.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        // A program killed by a signal, or exiting with a nonzero code, counts as failed.
        measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return measured;
    }

    pid_t m_pid = -1;
    int m_request = -1;
    int m_reply = -1;
};

// Set at the start of main; run() dereferences it.
Launcher* g_launcher = nullptr;

/// Runs a program, waits, and measures its time, processor time, peak memory and output.
Measured run(const QStringList& command, const QString& output) {
    // Removed first so that the size measured afterwards belongs to this run; a run that writes
    // nothing reports 0 bytes.
    QFile::remove(output);
    Measured measured = g_launcher->run(command);
    measured.bytes = QFileInfo(output).size();
    return measured;
}

// Takes wall and processor medians separately, so they may come from different runs. Peak memory
// is the maximum over runs, ok is ANDed, and bytes come from the last run. runs must be at least 1
// for all.back().
Measured medianOf(const QStringList& command, const QString& output, int runs) {
    std::vector<Measured> all;
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int i = 0; i < runs; ++i) {
        all.push_back(run(command, output));
        times.push_back(all.back().seconds);
        cpuTimes.push_back(all.back().cpuSeconds);
    }
    Measured result = all.back();
    result.seconds = bench::median(times);
    result.cpuSeconds = bench::median(cpuTimes);
    for (const Measured& m : all) {
        result.ok = result.ok && m.ok;
        result.peakMiB = std::max(result.peakMiB, m.peakMiB);
    }
    return result;
}

void report(const char* what, int pages, const Measured& ours, const Measured& theirs) {
    std::printf("%s, %d A4 pages at 300 dpi\n", what, pages);
    for (const auto& [name, m] : {std::pair{"folionix tiff", ours}, std::pair{"tiffcp", theirs}}) {
        std::printf("  %-13s: %7.3f s (cpu %7.3f s)  %7.1f pages/s  %9.1f KiB  peak %6.1f MiB%s\n",
                    name, m.seconds, m.cpuSeconds, pages / m.seconds, m.bytes / 1024.0, m.peakMiB,
                    m.ok ? "" : "  FAILED");
    }
    // Above 1 means folionix was faster, e.g. tiffcp 2.0 s and ours 1.0 s give 2.00x. The size is
    // ours divided by tiffcp's.
    std::printf("  ratio        : %.2fx tiffcp's speed (cpu %.2fx), size %.3f of tiffcp's\n",
                theirs.seconds / ours.seconds, theirs.cpuSeconds / ours.cpuSeconds,
                double(ours.bytes) / double(theirs.bytes));
}

} // namespace

int main(int argc, char** argv) {
    Launcher launcher; // first, while this process is still small
    g_launcher = &launcher;
    // A platform given by the caller is kept; otherwise offscreen lets QGuiApplication start
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int bilevelPages = bench::argument(argc, argv, "--bilevel", 100);
    const int colourPages = bench::argument(argc, argv, "--colour", 30);
    const int runs = bench::argument(argc, argv, "--runs", 3);
    // The folionix program is expected next to this benchmark's binary.
    const QString folionix = QCoreApplication::applicationDirPath() + QStringLiteral("/folionix");

    QTemporaryDir temp;
    const QDir dir(temp.path());
    QStringList bilevelVariants;
    // Four distinct bilevel pages are rendered once; makeInputs repeats them by link.
    for (int v = 0; v < 4; ++v) {
        bilevelVariants << dir.filePath(QStringLiteral("bilevel-source-%1.tif").arg(v));
        writeBilevelTiff(bilevelVariants.back(), bench::textPageMono(v));
    }
    QStringList colourVariants;
    for (int v = 0; v < 3; ++v) {
        colourVariants << dir.filePath(QStringLiteral("colour-source-%1.tif").arg(v));
        writeColourTiff(colourVariants.back(), bench::textPageColour(v));
    }
    const QStringList bilevel =
        makeInputs(dir, QStringLiteral("bilevel"), bilevelVariants, bilevelPages);
    const QStringList colour =
        makeInputs(dir, QStringLiteral("colour"), colourVariants, colourPages);
    const QString ours = dir.filePath(QStringLiteral("ours.tif"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.tif"));

    std::printf("median of %d runs\n", runs);
    // folionix names its output with -o before the inputs, whereas tiffcp takes the output as its
    // last argument.
    const Measured oursBilevel = medianOf(
        QStringList{folionix, QStringLiteral("tiff"), QStringLiteral("-o"), ours} + bilevel, ours,
        runs);
    const Measured cpBilevel =
        medianOf(QStringList{QStringLiteral("tiffcp"), QStringLiteral("-c"), QStringLiteral("g4")} +
                     bilevel + QStringList{theirs},
                 theirs, runs);
    report("Bilevel, Group 4", bilevelPages, oursBilevel, cpBilevel);

    const Measured oursColour =
        medianOf(QStringList{folionix, QStringLiteral("tiff"), QStringLiteral("-o"), ours} + colour,
                 ours, runs);
    // In tiffcp's -c syntax, "lzw:2" means LZW with predictor 2.
    const Measured cpColour = medianOf(
        QStringList{QStringLiteral("tiffcp"), QStringLiteral("-c"), QStringLiteral("lzw:2")} +
            colour + QStringList{theirs},
        theirs, runs);
    report("Colour, LZW with predictor 2", colourPages, oursColour, cpColour);
    // LZW strips are coded on every core; the goal is at most 0.6 of tiffcp's time.
    std::printf("  goal         : time %.2f of tiffcp's (at most 0.60)%s\n",
                oursColour.seconds / cpColour.seconds,
                oursColour.seconds <= 0.6 * cpColour.seconds ? "" : "  MISSED");

    // Peak memory must not grow with the page count.
    const int few = std::max(1, colourPages / 6);
    // A single unrepeated run on a sixth of the colour pages (at least 1; 30 pages give 5), for
    // comparing its peak with the full run's.
    const Measured oursFew =
        run(QStringList{folionix, QStringLiteral("tiff"), QStringLiteral("-o"), ours} +
                colour.mid(0, few),
            ours);
    std::printf("folionix tiff peak memory: %.1f MiB for %d colour pages, %.1f MiB for %d\n",
                oursFew.peakMiB, few, oursColour.peakMiB, colourPages);
    // Only folionix's runs decide the exit code; a tiffcp failure shows up as FAILED in the
    // report.
    return oursBilevel.ok && oursColour.ok ? 0 : 1;
}
