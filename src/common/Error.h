#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace common {

/// Base of every failure inside a job (I/O errors, corrupt input, encoder failures).
///
/// The action that started the job catches it, leaves the page list as it was and
/// passes `what()` (technical, English) or a translated message to the error output.
/// The fields carry the context so callers can build a user message without parsing
/// the text. Expected outcomes (cancelled, no device, ...) are status values, not this.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, QString path = {}, int page = -1,
                   std::int64_t offset = -1, int code = 0)
        : std::runtime_error(message), m_path(std::move(path)), m_page(page), m_offset(offset),
          m_code(code) {}

    /// File the failure concerns; empty when none.
    const QString& path() const { return m_path; }
    /// Zero-based page index, or -1.
    int page() const { return m_page; }
    /// Byte offset in the file, or -1.
    std::int64_t offset() const { return m_offset; }
    /// Library or system error code, or 0.
    int code() const { return m_code; }

private:
    QString m_path;
    int m_page;
    std::int64_t m_offset;
    int m_code;
};

} // namespace common
