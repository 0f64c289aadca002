/*
 * Keeps one process-wide list of file format records behind a single mutex. Registering replaces
 * any record with the same fileType, so each type appears at most once. Lookups return copies, so
 * callers hold nothing that points into the list.
 */
#include "pages/FileFormatRegistry.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace pages {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<FileFormatRecord> records;
};

Registry& registry() {
    // Function-local static, created on the first call.
    static Registry r;
    return r;
}

} // namespace

void registerFileFormat(FileFormatRecord record) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.records,
                  [&](const FileFormatRecord& e) { return e.fileType == record.fileType; });
    r.records.push_back(std::move(record));
}

void unregisterFileFormat(int fileType) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.records, [&](const FileFormatRecord& e) { return e.fileType == fileType; });
}

std::optional<FileFormatRecord> registeredFileFormat(int fileType) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = std::find_if(r.records.begin(), r.records.end(),
                                 [&](const FileFormatRecord& e) { return e.fileType == fileType; });
    return it == r.records.end() ? std::nullopt : std::optional<FileFormatRecord>(*it);
}

std::vector<FileFormatRecord> registeredFileFormats() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.records;
}

std::optional<FileFormatRecord> fileFormatForName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    // A name without a suffix matches nothing. QFileInfo takes only the last part, so "a.tar.gz"
    // is looked up as "gz".
    if (suffix.isEmpty()) {
        return std::nullopt;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const FileFormatRecord& record : r.records) {
        // The first record in list order wins when two records name the same extension. Case is
        // ignored, so "x.Pdf" matches "PDF".
        if (record.extensions.contains(suffix, Qt::CaseInsensitive)) {
            return record;
        }
    }
    return std::nullopt;
}

} // namespace pages
