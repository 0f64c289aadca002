#pragma once

#include <QStringList>

namespace cli {

/// Exit codes of the command-line front.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,   ///< the job failed (message on stderr)
    kExitUsage = 2,     ///< bad arguments
    kExitCancelled = 3, ///< stopped by the user (Ctrl+C)
};

/// Each command takes the arguments after its name and returns an exit code.
/// Messages go to stderr, results to stdout.
int runInfo(const QStringList& args);
int runPdf(const QStringList& args);
int runTiff(const QStringList& args);
int runDevices(const QStringList& args);
int runScan(const QStringList& args);
int runOcr(const QStringList& args);
int runScanRequest(const QStringList& args);
int runRecover(const QStringList& args);

} // namespace cli
