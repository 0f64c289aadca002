// Destinations that must not be written and pages that must stay within their memory,
// for every command that writes a file: the built `folionix` runs as a child process
// with raw argument bytes (names that are not UTF-8 cannot pass through QString), as
// an ordinary user where the case asks for one, and its peak memory is taken from the
// kernel's account of the child.

#include "ChildProcess.h"

#include "common/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace {

using childtest::ChildRun;

// User id the ReadOnlyAsUser case runs the child as when the test itself runs as root.
constexpr uid_t kNobody = 65534;

// Kinds of destination that prepare() builds under out: special files, a folder, a read-only file,
// a file on a full tmpfs, and a name that is not valid UTF-8.
enum class Destination {
    Device,
    Fifo,
    Socket,
    Folder,
    ReadOnly,
    ReadOnlyAsUser,
    FullDisk,
    NotUtf8
};

// One parameter: the subcommand to run (pdf, tiff, ocr or scan), the destination built for it, and
// text that stderr must contain.
struct DestinationCase {
    const char* name;
    const char* command;
    Destination destination;
    const char* message; ///< what stderr must say
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.name;
}

/// Every entry below a folder with its kind, mode, size and content digest: equal
/// snapshots mean the destination is untouched and nothing was left beside it.
std::map<QString, QString> snapshot(const QString& folder) {
    // Keyed by path, so an added or removed entry changes the map just as a changed one does.
    std::map<QString, QString> entries;
    // System entries are listed so that sockets, fifos and device nodes appear. Hidden entries are
    // listed so that leftover dot files appear too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself rather than its target. st_rdev tells one device node from
        // another.
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        QString description = QStringLiteral("%1 %2 %3")
                                  .arg(status.st_mode, 0, 8)
                                  .arg(status.st_size)
                                  .arg(status.st_rdev);
        // Only regular files get a content digest; every other kind is compared by mode, size and
        // device number alone.
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                description += QString::fromLatin1(
                    QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
            }
        }
        entries[path] = description;
    }
    return entries;
}

/// A noisy colour page that no coder squeezes into a few bytes.
void writeNoisyPng(const QString& path, int width, int height) {
    // The fixed seed gives the same page on every run. Each row's 3*width bytes are filled, one
    // per channel.
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = static_cast<uchar>(random());
        }
    }
    // Gives the page an explicit resolution on both axes.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    ASSERT_TRUE(image.save(path));
}

// A fixture per case: a fresh temporary folder holding in, out, home and logs, plus cleanup of
// whatever prepare() bound or mounted.
class DestinationTest : public ::testing::TestWithParam<DestinationCase> {
protected:
    // The subfolders are opened to 0777 and the root to 0755, so a child running as kNobody can
    // reach out and create files there.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // An ordinary user must reach the inputs and may write beside the destination,
        // so that only the protection of the file itself stands in the way.
        for (const char* folder : {"in", "out", "home", "logs"}) {
            ASSERT_TRUE(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
            ::chmod(QFile::encodeName(path(QString::fromLatin1(folder))).constData(), 0777);
        }
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        // Writes the 300 x 300 input that every command except scan reads. ASSERT_NO_FATAL_FAILURE
        // stops SetUp if the save inside the helper failed.
        ASSERT_NO_FATAL_FAILURE(writeNoisyPng(path(QStringLiteral("in/page.png")), 300, 300));
    }

    // Runs for skipped cases too. It closes the bound socket and detaches the tmpfs lazily, so the
    // temporary folder can then be removed.
    void TearDown() override {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
        if (m_mounted) {
            ::umount2(QFile::encodeName(path(QStringLiteral("out"))).constData(), MNT_DETACH);
        }
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    /// Makes the destination of the case; returns its name as the command gets it, or
    /// skips the case with the reason where this machine cannot have it.
    QByteArray prepare(const DestinationCase& c) {
        // tiff gets .tif and every other command gets .pdf.
        const QString suffix = QLatin1String(c.command) == QLatin1String("tiff")
                                   ? QStringLiteral(".tif")
                                   : QStringLiteral(".pdf");
        const QString dest = path(QStringLiteral("out/dest") + suffix);
        const QByteArray name = QFile::encodeName(dest);
        // Each case leaves its destination in place, or sets m_skip, before the test takes its
        // snapshot. The test checks m_skip; this function does not.
        switch (c.destination) {
        case Destination::Device:
            // A copy of /dev/null's node: replacing it would destroy a device.
            if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                m_skip = QStringLiteral("mknod needs root: ") +
                         QString::fromLocal8Bit(std::strerror(errno));
            }
            break;
        case Destination::Fifo:
            EXPECT_EQ(::mkfifo(name.constData(), 0666), 0);
            break;
        case Destination::Socket: {
            // The descriptor stays open through the run and is closed in TearDown.
            m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Copying at most one byte less than sun_path holds keeps the zero from address{} as
            // the terminator.
            std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            break;
        }
        // A folder under the destination name with a file inside, so the snapshot also shows
        // whether the folder's content is touched.
        case Destination::Folder:
            EXPECT_TRUE(QDir().mkpath(dest));
            writeOld(dest + QStringLiteral("/kept.txt"));
            break;
        // Both read-only cases make the same 0444 file with "old content"; they differ only in who
        // runs the child.
        case Destination::ReadOnly:
        case Destination::ReadOnlyAsUser:
            writeOld(dest);
            ::chmod(name.constData(), 0444);
            // Root ignores permission bits, so the ReadOnly case checks that the program refuses
            // on its own. Without root the case is skipped, and ReadOnlyAsUser then runs as the
            // current ordinary user.
            if (c.destination == Destination::ReadOnly && ::geteuid() != 0) {
                m_skip = QStringLiteral("the superuser's case needs root");
            }
            break;
        case Destination::FullDisk:
            // One page of tmpfs, taken by the old file: nothing more fits.
            if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(path("out")).constData(),
                                            "tmpfs", 0, "size=4k,mode=0777") != 0) {
                m_skip = QStringLiteral("cannot mount a small tmpfs here: ") +
                         QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            // Set only after a successful mount, so TearDown unmounts only what this case mounted.
            m_mounted = true;
            writeOld(dest);
            break;
        // Nothing is created here. The raw name ends in a byte that is never valid UTF-8, and the
        // snapshot is of an out folder without that name in it.
        case Destination::NotUtf8:
            return QFile::encodeName(path(QStringLiteral("out/dest"))) + "\xff" +
                   QFile::encodeName(suffix);
        }
        return name;
    }

    // On a failed open, ASSERT_TRUE ends only this helper; the caller carries on.
    void writeOld(const QString& file) {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }

    // scan gets device, mode, resolution and paper options instead of an input file. Every other
    // command gets -o, the destination, then the noisy page.
    std::vector<QByteArray> arguments(const DestinationCase& c, const QByteArray& dest) const {
        const QByteArray program = QFile::encodeName(testing_env::builtProgram("folionix"));
        const QByteArray input = QFile::encodeName(path(QStringLiteral("in/page.png")));
        const QByteArray command(c.command);
        if (command == "scan") {
            return {program, command, "-d",      "test:0", "--mode", "color",
                    "--dpi", "100",   "--paper", "a6",     "-o",     dest};
        }
        return {program, command, "-o", dest, input};
    }

    // Every per-user folder variable points at home, which SetUp made writable for anyone, so a
    // child running as kNobody has a place to write besides the destination.
    childtest::ChildOptions options(const DestinationCase& c) const {
        childtest::ChildOptions o;
        o.log = path(QStringLiteral("logs/stderr.txt"));
        // The program's own folders, writable for whoever it runs as.
        const QByteArray home = QFile::encodeName(path(QStringLiteral("home")));
        for (const char* variable :
             {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            o.environment[variable] = home;
        }
        // Only root can run the child as another user. Otherwise the child runs as the current
        // non-root user, and the 0444 bits apply to it.
        if (c.destination == Destination::ReadOnlyAsUser && ::geteuid() == 0) {
            o.user = kNobody;
        }
        return o;
    }

    // Removed with its contents when the fixture is destroyed, which happens after TearDown.
    QTemporaryDir m_dir;
    // When non-empty, the test skips with this as the reason.
    QString m_skip;
    // -1 while no socket exists; TearDown closes only a real descriptor.
    int m_socket = -1;
    bool m_mounted = false;
};

// The snapshot is taken after prepare(), so the destination itself is in it. The test then demands
// a non-zero exit, the case's words on stderr, and an out folder unchanged in every entry, content
// included.
TEST_P(DestinationTest, IsRefusedBeforeWorkOrFailsWithItsWordsAndStaysUntouched) {
    const DestinationCase& c = GetParam();
    const QByteArray dest = prepare(c);
    if (!m_skip.isEmpty()) {
        GTEST_SKIP() << m_skip.toStdString();
    }
    const auto before = snapshot(path(QStringLiteral("out")));
    // Arguments go as raw bytes, so the NotUtf8 name reaches the program unchanged.
    const ChildRun run = childtest::runChild(arguments(c, dest), options(c));
    ASSERT_FALSE(run.timedOut) << "the command did not end";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
    if (c.destination == Destination::NotUtf8) {
        // Named as far as it can be shown.
        EXPECT_TRUE(run.errors.contains(QStringLiteral("out/dest\\xff.")))
            << run.errors.toStdString();
    }
    // An equal map means no new or partial file was left in out, and the destination kept its
    // mode, size and bytes.
    EXPECT_EQ(snapshot(path(QStringLiteral("out"))), before);
}

// Each command meets each kind of destination, except that ocr has no FullDisk case. The lambda
// names each generated test after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Commands, DestinationTest,
    ::testing::Values(
        DestinationCase{"PdfDevice", "pdf", Destination::Device, "ist ein Gerät, keine Datei"},
        DestinationCase{"PdfFifo", "pdf", Destination::Fifo, "ist eine benannte Pipe"},
        DestinationCase{"PdfSocket", "pdf", Destination::Socket, "ist ein Socket"},
        DestinationCase{"PdfFolder", "pdf", Destination::Folder, "ist ein Ordner"},
        DestinationCase{"PdfReadOnly", "pdf", Destination::ReadOnly, "schreibgeschützt"},
        DestinationCase{"PdfReadOnlyAsUser", "pdf", Destination::ReadOnlyAsUser,
                        "schreibgeschützt"},
        DestinationCase{"PdfFullDisk", "pdf", Destination::FullDisk,
                        "Auf dem Datenträger ist kein Platz mehr."},
        DestinationCase{"PdfNotUtf8", "pdf", Destination::NotUtf8,
                        "Der Dateiname ist kein gültiges UTF-8: "},
        DestinationCase{"TiffDevice", "tiff", Destination::Device, "ist ein Gerät, keine Datei"},
        DestinationCase{"TiffFifo", "tiff", Destination::Fifo, "ist eine benannte Pipe"},
        DestinationCase{"TiffSocket", "tiff", Destination::Socket, "ist ein Socket"},
        DestinationCase{"TiffFolder", "tiff", Destination::Folder, "ist ein Ordner"},
        DestinationCase{"TiffReadOnly", "tiff", Destination::ReadOnly, "schreibgeschützt"},
        DestinationCase{"TiffReadOnlyAsUser", "tiff", Destination::ReadOnlyAsUser,
                        "schreibgeschützt"},
        DestinationCase{"TiffFullDisk", "tiff", Destination::FullDisk,
                        "Auf dem Datenträger ist kein Platz mehr."},
        DestinationCase{"TiffNotUtf8", "tiff", Destination::NotUtf8,
                        "Der Dateiname ist kein gültiges UTF-8: "},
        DestinationCase{"OcrDevice", "ocr", Destination::Device, "ist ein Gerät, keine Datei"},
        DestinationCase{"OcrFifo", "ocr", Destination::Fifo, "ist eine benannte Pipe"},
        DestinationCase{"OcrSocket", "ocr", Destination::Socket, "ist ein Socket"},
        DestinationCase{"OcrFolder", "ocr", Destination::Folder, "ist ein Ordner"},
        DestinationCase{"OcrReadOnly", "ocr", Destination::ReadOnly, "schreibgeschützt"},
        DestinationCase{"OcrReadOnlyAsUser", "ocr", Destination::ReadOnlyAsUser,
                        "schreibgeschützt"},
        DestinationCase{"OcrNotUtf8", "ocr", Destination::NotUtf8,
                        "Der Dateiname ist kein gültiges UTF-8: "},
        DestinationCase{"ScanDevice", "scan", Destination::Device, "ist ein Gerät, keine Datei"},
        DestinationCase{"ScanFifo", "scan", Destination::Fifo, "ist eine benannte Pipe"},
        DestinationCase{"ScanSocket", "scan", Destination::Socket, "ist ein Socket"},
        DestinationCase{"ScanFolder", "scan", Destination::Folder, "ist ein Ordner"},
        DestinationCase{"ScanReadOnly", "scan", Destination::ReadOnly, "schreibgeschützt"},
        DestinationCase{"ScanReadOnlyAsUser", "scan", Destination::ReadOnlyAsUser,
                        "schreibgeschützt"},
        DestinationCase{"ScanFullDisk", "scan", Destination::FullDisk,
                        "Auf dem Datenträger ist kein Platz mehr."},
        DestinationCase{"ScanNotUtf8", "scan", Destination::NotUtf8,
                        "Der Dateiname ist kein gültiges UTF-8: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Huge pages through loading and conversion for the writers: one page's pixels may take
// the 1 GiB cap once (the reader's decoded image, 4 bytes a pixel for colour), never a
// second time beside it. The bound is that cap plus 256 MiB for the program itself and
// the encoders' few rows; before, the 16000 x 16000 colour page took 2.5 GB.
constexpr long kHugePagePeakKiB = (1024 + 256) * 1024;

/// Writes a PNG of `width` x `height` whose rows come from `row` (filter byte included),
/// deflated as it goes so the test never holds the whole image.
void writePngStreaming(const QString& path, int width, int height, int bitDepth, int colourType,
                       const std::function<QByteArray(int y)>& row) {
    // Writes the signature, IHDR, one IDAT holding the whole deflate stream, then IEND. Only
    // compressed data is kept in memory, never the raw rows all at once.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each chunk is a 4-byte big-endian length of the data, then the type and the data, then a
    // big-endian CRC-32 over type and data together.
    const auto chunk = [&file](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type, 4) + data;
        const quint32 length = quint32(data.size());
        const quint32 crc = quint32(
            ::crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
        const char lengthBytes[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                                     char(length)};
        const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        file.write(lengthBytes, 4);
        file.write(typed);
        file.write(crcBytes, 4);
    };
    file.write("\x89PNG\r\n\x1a\n", 8);
    // IHDR's 13 bytes: big-endian width and height, bit depth, colour type, then compression,
    // filter and interlace, all left at 0.
    QByteArray header(13, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = char(quint32(width) >> (24 - 8 * i));
        header[4 + i] = char(quint32(height) >> (24 - 8 * i));
    }
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    chunk("IHDR", header);
    // Deflate at level 6 into a 64 KiB buffer, which is drained into compressed after every call.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    // Runs one step past the last row: at y == height it feeds no data and switches to Z_FINISH.
    // The inner loop repeats while deflate fills the whole buffer, and at the end until
    // Z_STREAM_END, so no output stays inside zlib.
    for (int y = 0; y <= height; ++y) {
        const QByteArray data = y < height ? row(y) : QByteArray();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream.avail_in = uInt(data.size());
        int status = Z_OK;
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = deflate(&stream, y < height ? Z_NO_FLUSH : Z_FINISH);
            compressed.append(reinterpret_cast<const char*>(out.data()),
                              qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0 || (y == height && status != Z_STREAM_END));
    }
    // Frees zlib's state once the stream is complete.
    deflateEnd(&stream);
    chunk("IDAT", compressed);
    chunk("IEND", {});
}

// One huge-page case: its name, the subcommand to run, and whether the page is 8-bit RGB or 1-bit
// grey.
struct HugePageCase {
    const char* name;
    const char* command;
    bool colour;
};

void PrintTo(const HugePageCase& c, std::ostream* os) {
    *os << c.name;
}

class HugePageTest : public ::testing::TestWithParam<HugePageCase> {};

// Builds a 16000 x 16000 PNG and runs the command in a child with a 240-second limit. It then
// requires exit code 0, a non-empty output and a peak below kHugePagePeakKiB as the kernel counted
// it.
TEST_P(HugePageTest, StaysWithinOnePagesCap) {
    const HugePageCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kSide = 16000;
    const QString input = dir.filePath(QStringLiteral("huge.png"));
    // Colour type 2 at 8 bits, so each row is filter byte 0 (none) followed by 3 bytes per pixel.
    // Rows switch between ramp and black every 64 rows.
    if (c.colour) {
        // Bands of a colour ramp and of black: 3 MB of PNG.
        QByteArray ramp(1 + 3 * kSide, '\0');
        // The ramp repeats as x*7 wraps past 255; for example, x = 40 gives 280 & 255 = 24.
        for (int x = 0; x < 3 * kSide; ++x) {
            ramp[1 + x] = char((x * 7) & 0xff);
        }
        const QByteArray black(1 + 3 * kSide, '\0');
        ASSERT_NO_FATAL_FAILURE(writePngStreaming(
            input, kSide, kSide, 8, 2, [&](int y) { return (y / 64) % 2 == 0 ? ramp : black; }));
    } else {
        // Colour type 0 at 1 bit: 2000 bytes of 0xF0 per row, so every one of the 256 million
        // pixels follows the same four-on, four-off stripes.
        const QByteArray stripes = QByteArray(1, '\0') + QByteArray(kSide / 8, char(0xF0));
        ASSERT_NO_FATAL_FAILURE(
            writePngStreaming(input, kSide, kSide, 1, 0, [&](int) { return stripes; }));
    }
    // tiff writes out.tif; the other commands write out.pdf.
    const QString output =
        dir.filePath(QLatin1String(c.command) == QLatin1String("tiff") ? QStringLiteral("out.tif")
                                                                       : QStringLiteral("out.pdf"));
    childtest::ChildOptions options;
    options.log = dir.filePath(QStringLiteral("stderr.txt"));
    options.limit = std::chrono::seconds(240);
    const ChildRun run = childtest::runChild(
        {QFile::encodeName(testing_env::builtProgram("folionix")), QByteArray(c.command), "-o",
         QFile::encodeName(output), QFile::encodeName(input)},
        options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The peak is printed in MiB so that it reads at a glance against the 1280 MiB bound.
    EXPECT_LT(run.peakKiB, kHugePagePeakKiB) << "peak " << run.peakKiB / 1024 << " MiB";
    EXPECT_GT(QFileInfo(output).size(), 0);
}

// Three cases: a colour page to PDF and to TIFF, and a bilevel page to PDF. Each case's name
// becomes its test name.
INSTANTIATE_TEST_SUITE_P(Pages, HugePageTest,
                         ::testing::Values(HugePageCase{"ColourPngToPdf", "pdf", true},
                                           HugePageCase{"ColourPngToTiff", "tiff", true},
                                           HugePageCase{"BilevelStripesToPdf", "pdf", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
