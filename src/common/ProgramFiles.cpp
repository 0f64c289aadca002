#include "common/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace common {

namespace {

/// The installed private folder as seen from the installed program folder, e.g.
/// "../lib/folionix"; set by the build from its install directories.
constexpr char kPrivateFolderFromPrograms[] = FOLIONIX_PRIVATE_DIR_FROM_BIN;

} // namespace

QStringList privateFileCandidates(const QString& programFolder, const QString& fileName) {
    const QDir programs(programFolder);
    return {
        QDir::cleanPath(programs.absoluteFilePath(QLatin1String(kPrivateFolderFromPrograms)) +
                        u'/' + fileName),
        // The build tree: libraries in bin/ below the programs, helper programs beside them.
        QDir::cleanPath(programs.absoluteFilePath(QStringLiteral("bin/") + fileName)),
        QDir::cleanPath(programs.absoluteFilePath(fileName)),
    };
}

QString privateFile(const QString& programFolder, const QString& fileName) {
    const QStringList candidates = privateFileCandidates(programFolder, fileName);
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return candidates.first();
}

QString privateFile(const QString& fileName) {
    return privateFile(QCoreApplication::applicationDirPath(), fileName);
}

} // namespace common
