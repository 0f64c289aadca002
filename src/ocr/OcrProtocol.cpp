/*
 * Builds and reads the two channels between the main program and the helper: the "name=value"
 * argument list and the info file of document properties. CommandLine does the lookup for both, so
 * arguments and info file follow the same matching rules. A single key table fixes the info file's
 * names and order for writing and reading alike, and one function sets the encoding for both
 * directions.
 */
#include "ocr/OcrProtocol.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

namespace ocr {

namespace {

const QString kSource = QStringLiteral("Source");
const QString kDest = QStringLiteral("Dest");
const QString kInfo = QStringLiteral("Info");
const QString kPid = QStringLiteral("PID");
const QString kInstance = QStringLiteral("I");
const QString kOverride = QStringLiteral("Override");
const QString kPdfFormat = QStringLiteral("PDFFORMAT");
const QString kYes = QStringLiteral("Yes");

QString argument(const QString& name, const QString& value) {
    return name + QLatin1Char('=') + value;
}

QString singleLine(QString value) {
    // CR LF is replaced first, so a Windows line end becomes one blank, not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

/// The info file's keys with the field each fills, in the file's order.
struct InfoKey {
    const char* name;
    QString OcrInfo::*field;
};
// Writing and reading both walk this one table through pointers to members, so a key added here is
// both written and read.
constexpr InfoKey kInfoKeys[] = {
    {"Author", &OcrInfo::author},     {"Creator", &OcrInfo::creator},
    {"Producer", &OcrInfo::producer}, {"Subject", &OcrInfo::subject},
    {"Keywords", &OcrInfo::keywords}, {"Title", &OcrInfo::title},
};

void setEncoding(QTextStream& stream) {
    // The helper reads the system's encoding: UTF-8 here, the ANSI code page on Windows.
#ifndef Q_OS_WIN
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setEncoding(QStringConverter::System);
#endif
}

} // namespace

// ---- CommandLine ----

const QString* CommandLine::find(const QString& name) const {
    for (const QString& line : m_lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Only the text before the first '=' is compared, without regard to case, so "dest=x"
        // matches "Dest"; a line without '=' gives -1 and is skipped.
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0) {
            return &line;
        }
    }
    return nullptr;
}

QString CommandLine::value(const QString& name) const {
    const QString* line = find(name);
    // Everything after the first '=' is the value, so "Dest=a=b.pdf" gives "a=b.pdf".
    return line ? line->mid(line->indexOf(QLatin1Char('=')) + 1) : QString();
}

bool CommandLine::contains(const QString& name) const {
    return find(name) != nullptr;
}

// ---- the helper's command line ----

QStringList helperArguments(const HelperJob& job) {
    return {
        argument(kSource, job.source),
        argument(kDest, job.destination),
        argument(kInfo, job.info),
        argument(kPid, job.callerId),
        argument(kInstance, QString::number(job.callerPid)),
        argument(kOverride, job.override ? kYes : QStringLiteral("No")),
        argument(kPdfFormat, QString::number(job.pdfFormat)),
    };
}

ParsedHelperJob parseHelperArguments(const QStringList& arguments) {
    const CommandLine line(arguments);
    ParsedHelperJob parsed;
    parsed.empty = line.isEmpty();
    HelperJob& job = parsed.job;
    job.source = line.value(kSource);
    job.destination = line.value(kDest);
    job.info = line.value(kInfo);
    job.callerId = line.value(kPid);
    job.callerPid = line.value(kInstance).toLongLong();
    // The comparison is case-sensitive: "yes" leaves override false.
    job.override = line.value(kOverride) == kYes;
    if (line.contains(kPdfFormat)) {
        parsed.pdfFormatText = line.value(kPdfFormat);
        // toInt gives 0 on text like "2x", so pdfFormat is then 0 with pdfFormatValid false;
        // without the argument pdfFormat keeps its default.
        job.pdfFormat = parsed.pdfFormatText.toInt(&parsed.pdfFormatValid);
    }
    return parsed;
}

// ---- the info file ----

QStringList infoFileLines(const OcrInfo& info) {
    QStringList lines;
    for (const InfoKey& key : kInfoKeys) {
        lines << QLatin1String(key.name) + QLatin1Char('=') + singleLine(info.*key.field);
    }
    return lines;
}

OcrInfo parseInfoFileLines(const QStringList& lines) {
    const CommandLine values(lines);
    OcrInfo info;
    for (const InfoKey& key : kInfoKeys) {
        info.*key.field = values.value(QLatin1String(key.name));
    }
    return info;
}

QString writeInfoFile(const QString& path, const OcrInfo& info) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return file.errorString();
    }
    QTextStream out(&file);
    setEncoding(out);
    for (const QString& line : infoFileLines(info)) {
        // The file is opened without Text mode, so CR LF is written literally on every platform.
        out << line << "\r\n";
    }
    out.flush();
    // The stream is flushed into the file before its status is checked, and then the file itself,
    // so a failed write is reported here.
    if (out.status() != QTextStream::Ok || !file.flush()) {
        return file.errorString();
    }
    return {};
}

OcrInfo readInfoFile(const QString& path) {
    QFile file(path);
    // Text mode turns CR LF into LF, so readLine gives each line without a trailing CR.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&file);
    setEncoding(in);
    in.setAutoDetectUnicode(true);
    QStringList lines;
    while (!in.atEnd()) {
        lines << in.readLine();
    }
    return parseInfoFileLines(lines);
}

} // namespace ocr
