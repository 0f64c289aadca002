#pragma once

#include "pages/AcvFormat.h"
#include "pages/ToneCurves.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pages {

/// Outcome of an operation on the preset folder.
enum class PresetStatus {
    Ok,
    NameWithSeparator,  ///< the name holds '/', '\' or a NUL: it would name another folder
    NameWithLeadingDot, ///< a hidden file, gone from the list after a restart
    NoFolder,           ///< the curve folder path is empty
    SystemError,        ///< the file system refused; see `reason`
    BadFile             ///< the file is not a valid preset; see `fileStatus`
};

struct PresetResult {
    PresetStatus status = PresetStatus::Ok;
    /// The system's reason for `SystemError`.
    QString reason;
    /// Why the file was refused, for `BadFile`.
    AcvStatus fileStatus = AcvStatus::Ok;
    bool ok() const { return status == PresetStatus::Ok; }
};

/// The curve presets: one ".acv" file per preset in the curve folder, listed by name.
///
/// The list is read once from the folder (names without the extension, which matches
/// in any letter case; sorted without regard to case, umlauts with their letters) and
/// then changed only by `add` and `remove`, each of which changes it only when the file
/// operation succeeded. Files are written under a temporary name and renamed over the
/// old file, so a failed write leaves the old preset whole. Preset names are compared
/// without regard to case: one entry, one file. User-interface thread.
class CurvePresets {
public:
    /// Lists the presets of `folder`; a missing or empty folder gives an empty list.
    explicit CurvePresets(QString folder);

    const QString& folder() const { return m_folder; }
    QStringList names() const;
    int count() const { return int(m_entries.size()); }
    /// The entry whose name equals `name` without regard to case, or -1.
    int indexOf(const QString& name) const;
    /// Full path of the file of entry `index`.
    QString filePath(int index) const;

    /// Whether `name` may become a file name of the folder (Ok or a Name… status).
    static PresetStatus checkName(const QString& name);

    /// Reads entry `index` into `curves`; on failure `curves` is not changed.
    PresetResult load(int index, ToneCurves& curves) const;
    /// Saves `curves` as `name`: into the file of the entry with that name (any case),
    /// else into a new file appended to the end of the list. `index` receives the
    /// entry's position on success.
    PresetResult add(const QString& name, const ToneCurves& curves, int& index);
    /// Rewrites the file of entry `index`.
    PresetResult update(int index, const ToneCurves& curves);
    /// Deletes the file of entry `index` and the entry; a file already gone is no
    /// failure.
    PresetResult remove(int index);

private:
    struct Entry {
        QString name;
        QString fileName;
    };
    PresetResult write(const QString& fileName, const ToneCurves& curves) const;

    QString m_folder;
    std::vector<Entry> m_entries;
};

} // namespace pages
