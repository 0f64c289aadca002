// libFuzzer target for what the OCR helper reads from its caller: the input is both its
// command line (arguments separated by NUL bytes, as argv cannot hold one) and the
// contents of its info file. Whatever the helper reads must write back (command line,
// info file) and read again to the same job and the same document properties.

#include "ocr/OcrProtocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkCommandLine(const QByteArray& bytes) {
    QStringList arguments;
    if (!bytes.isEmpty()) {
        for (const QByteArray& part : bytes.split('\0')) {
            arguments << QString::fromUtf8(part);
        }
    }
    const ocr::ParsedHelperJob parsed = ocr::parseHelperArguments(arguments);
    if (parsed.empty != arguments.isEmpty()) {
        std::abort();
    }
    const ocr::ParsedHelperJob again = ocr::parseHelperArguments(ocr::helperArguments(parsed.job));
    if (!(again.job == parsed.job) || !again.pdfFormatValid) {
        std::abort();
    }
}

/// The properties as the info file keeps them: a line break inside a value is a blank.
ocr::OcrInfo asWritten(ocr::OcrInfo info) {
    for (QString* value : {&info.author, &info.creator, &info.producer, &info.subject,
                           &info.keywords, &info.title}) {
        value->replace(QLatin1String("\r\n"), QLatin1String(" "));
        value->replace(QLatin1Char('\r'), QLatin1Char(' '));
        value->replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return info;
}

bool isWholeText(const ocr::OcrInfo& info) {
    for (const QString* value : {&info.author, &info.creator, &info.producer, &info.subject,
                                 &info.keywords, &info.title}) {
        if (!value->isValidUtf16()) {
            return false;
        }
    }
    return true;
}

void checkInfoFile(const QByteArray& bytes) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("info.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return;
    }
    file.write(bytes);
    file.close();
    const ocr::OcrInfo info = ocr::readInfoFile(path);
    // Text that is not whole Unicode (a lone surrogate from a UTF-16 file) cannot be
    // written back as UTF-8 unchanged; everything else must survive the round trip.
    if (!isWholeText(info)) {
        return;
    }
    const QString copy = dir.filePath(QStringLiteral("copy.txt"));
    if (!ocr::writeInfoFile(copy, info).isEmpty() ||
        !(ocr::readInfoFile(copy) == asWritten(info))) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "helper_job_fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkCommandLine(bytes);
    checkInfoFile(bytes);
    return 0;
}
