/*
 * Looks up "name=value" arguments by a linear scan. find returns the first line whose text before
 * its first '=' matches the name without regard to case, and value and contains both build on it.
 */
#include "CommandLine.h"

namespace ocr {

const QString* CommandLine::find(const QString& name) const {
    for (const QString& line : m_lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0) {
            return &line;
        }
    }
    return nullptr;
}

QString CommandLine::value(const QString& name) const {
    const QString* line = find(name);
    // Only the first '=' splits the line, so for "Info=a=b" the value is "a=b".
    return line ? line->mid(line->indexOf(QLatin1Char('=')) + 1) : QString();
}

bool CommandLine::contains(const QString& name) const {
    return find(name) != nullptr;
}

} // namespace ocr
