/*
 * Shared helpers for the command-line commands. They prefix error lines with the command name and
 * rewrite the help text's usage line, and they check output paths and raw argument bytes before
 * any work starts. They also read whole-number options within bounds and handle Ctrl+C through
 * signal handlers that only set atomic flags, which commands poll with interrupted() and
 * interruptCount(). forEachInputPage streams each input file's pages to a callback and stops at
 * the first unreadable file or interruption, returning one of the exit codes from Commands.h.
 */
#include "CommandSupport.h"

#include "Commands.h"
#include "common/ReplacingFile.h"
#include "output/SaveErrorText.h"
#include "pages/ImageFileLoader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>

namespace cli {

namespace {

// Atomics because the signal handlers write them while normal code reads them; neither is ever
// reset.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_interruptions{0};
// Incrementing inside a signal handler needs a lock-free atomic, since a lock taken there could
// deadlock against the interrupted code.
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");

extern "C" void onInterrupt(int) {
    g_interrupted = true;
}

// Installed for SecondInterrupt::Hurries; each Ctrl+C raises the count, so commands can tell a
// second press from the first.
extern "C" void onInterruptCounted(int) {
    g_interrupted = true;
    ++g_interruptions;
}

} // namespace

QString commandHelp(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    // Qt names the program by the path it was started with.
    const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    // Only a help text beginning with "Usage: " plus the start path is rewritten, e.g. "Usage:
    // /usr/bin/folionix [options]" becomes "usage: folionix pdf [options]".
    if (text.startsWith(usage)) {
        text.replace(0, usage.size(), QStringLiteral("usage: folionix ") + command);
    }
    return text;
}

void complain(const QString& command, const QString& message) {
    QTextStream(stderr) << "folionix " << command << ": " << message << '\n';
}

bool acceptOutput(const QString& command, const QString& path) {
    const common::DestinationIssue issue = common::checkDestination(path);
    if (issue == common::DestinationIssue::None) {
        return true;
    }
    complain(command, output::destinationIssueText(issue, path));
    return false;
}

QString failureText(const common::Error& error) {
    const QString reason = output::saveErrorReason(error);
    // For a DestinationError the reason alone is returned; any other error gets its what() text
    // appended in parentheses.
    if (dynamic_cast<const common::DestinationError*>(&error) != nullptr) {
        return reason;
    }
    return reason + QStringLiteral(" (") + QString::fromLocal8Bit(error.what()) + u')';
}

std::optional<QByteArray> invalidNameArgument(int argc, const char* const* argv) {
    // Starts at 1 to skip the program path, and checks the raw bytes before Qt decodes them.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!output::isValidFileNameBytes(argument)) {
            return argument;
        }
    }
    return std::nullopt;
}

void catchInterrupt(SecondInterrupt second) {
    // Replaces the SIGINT handler for the rest of the process.
    std::signal(SIGINT, second == SecondInterrupt::Hurries ? onInterruptCounted : onInterrupt);
}

bool interrupted() {
    return g_interrupted;
}

int interruptCount() {
    return g_interruptions;
}

std::optional<int> intOption(const QCommandLineParser& parser, const QString& command,
                             const QString& name, int low, int high, int fallback) {
    // The fallback is returned without being checked against low..high.
    if (!parser.isSet(name)) {
        return fallback;
    }
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    // toInt fails on non-numbers and on values beyond int; the bounds are inclusive, so with 1..10
    // "10" is accepted and "0" is refused.
    if (!ok || value < low || value > high) {
        complain(command,
                 QCoreApplication::translate("cli", "--%1 erwartet eine ganze Zahl von %2 bis %3.")
                     .arg(name)
                     .arg(low)
                     .arg(high));
        return std::nullopt;
    }
    return value;
}

QString damagedFileNote(const QString& path, const QString& warning) {
    return QCoreApplication::translate("cli", "Hinweis: Die Datei %1 ist beschädigt oder "
                                              "unvollständig; gelesen wurde, was lesbar ist (%2).")
        .arg(path, warning);
}

int forEachInputPage(const QStringList& inputs, const QString& command,
                     const std::function<void(const pages::PageRef&)>& addPage) {
    for (const QString& input : inputs) {
        int pagesRead = 0;
        const pages::LoadResult loaded =
            pages::loadImageFile(input, [&](const pages::PageRef& page) {
                // Returning false stops the loader from reading further pages of this file.
                if (interrupted()) {
                    return false;
                }
                addPage(page);
                ++pagesRead;
                return true;
            });
        // Checked after each file, so a Ctrl+C during loading ends with kExitCancelled before any
        // later file is opened.
        if (interrupted()) {
            complain(command, QCoreApplication::translate(
                                  "cli", "Abgebrochen; die Ausgabedatei wurde nicht geschrieben."));
            return kExitCancelled;
        }
        if (!loaded.warning.isEmpty()) {
            complain(command, damagedFileNote(input, loaded.warning));
        }
        // A file that loads without error but yields no pages also fails, and the inputs after it
        // are not read.
        if (!loaded.error.isEmpty() || pagesRead == 0) {
            const QString reason = loaded.error.isEmpty()
                                       ? QCoreApplication::translate("cli", "keine Seiten")
                                       : loaded.error;
            complain(command, QCoreApplication::translate(
                                  "cli", "Die Datei %1 kann nicht gelesen werden: %2")
                                  .arg(input, reason));
            return kExitFailure;
        }
    }
    return kExitOk;
}

} // namespace cli
