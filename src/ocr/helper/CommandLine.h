#pragma once

#include <QString>
#include <QStringList>

namespace ocr {

/// The helper's command line as a list of "name=value" lines, one per argument
/// (the program path excluded). Each argument arrives whole from the caller's
/// argument list, so blanks and quotes inside a value stay as they are.
class CommandLine {
public:
    explicit CommandLine(QStringList arguments) : m_lines(std::move(arguments)) {}

    bool isEmpty() const { return m_lines.isEmpty(); }
    /// The value of the first argument whose name (the text before its first '=')
    /// equals `name` without regard to case; empty when there is none. Arguments
    /// without '=' match nothing.
    QString value(const QString& name) const;
    /// True when an argument with that name exists.
    bool contains(const QString& name) const;

private:
    const QString* find(const QString& name) const;

    QStringList m_lines;
};

} // namespace ocr
