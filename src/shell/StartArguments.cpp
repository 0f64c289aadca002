/*
 * Parses LFolionix's command line and answers help and version. The parser runs twice: first by
 * answerInfoOptions on the raw argv before any application object exists, then by main on Qt's
 * argument list for files and errors. Files become cleaned absolute paths, and a usage error drops
 * them.
 */
#include "shell/StartArguments.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace shell {

StartArguments parseStartArguments(const QStringList& arguments) {
    StartArguments result;
    bool options = true;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options &&
                   (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
            // Help and version return at once and win even over an earlier unknown option, because
            // an error does not stop the loop.
            return {StartArguments::Action::Help, {}, {}};
        } else if (options &&
                   (argument == QLatin1String("-v") || argument == QLatin1String("--version"))) {
            return {StartArguments::Action::Version, {}, {}};
        } else if (options && argument.startsWith(u'-')) {
            // Only the first unknown option is reported; later ones keep that message.
            if (result.action == StartArguments::Action::Start) {
                result.action = StartArguments::Action::UsageError;
                result.error = QStringLiteral("unknown option '%1'").arg(argument);
            }
        } else if (!argument.isEmpty()) {
            result.files.append(QDir::cleanPath(QFileInfo(argument).absoluteFilePath()));
        }
    }
    if (result.action == StartArguments::Action::UsageError) {
        result.files.clear();
    }
    return result;
}

QString startHelpText() {
    return QStringLiteral(
        "usage: LFolionix [OPTION] [FILE...]\n"
        "Starts Folionix, the window that turns paper into PDF files: scan pages, load\n"
        "image and PDF files as pages, edit them and save them as one PDF file, also as\n"
        "a searchable PDF through the OCR helper Ocravo64.\n"
        "Every FILE given is added to the page list as \"Datei öffnen\" adds it.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and end\n"
        "  -v, --version  show the version and end\n"
        "  --             end of the options: every argument after it is a file\n"
        "\n"
        "Environment:\n"
        "  FOLIONIX_VIRTUAL_SCANNERS=1  also list SANE's virtual test scanners\n"
        "\n"
        "Exit code 2 for an unknown option.\n");
}

QString startVersionText() {
    return QStringLiteral("LFolionix %1\n").arg(QLatin1String(FOLIONIX_VERSION));
}

std::optional<int> answerInfoOptions(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const StartArguments parsed = parseStartArguments(arguments);
    QString text;
    if (parsed.action == StartArguments::Action::Help) {
        text = startHelpText();
    } else if (parsed.action == StartArguments::Action::Version) {
        text = startVersionText();
    } else {
        return std::nullopt;
    }
    // The text goes out in the local 8-bit encoding, and main then ends with exit code 0.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
}

} // namespace shell
