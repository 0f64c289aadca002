#pragma once

#include "platform/twain/TwainTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace twain {

/// Environment variable naming the DSM library to load (a path, or "none"). It wins
/// over the setting `common::settings::TwainDsm`.
inline constexpr char kDsmVariable[] = "FOLIONIX_TWAIN_DSM";
/// The value of the variable or the setting that switches TWAIN off.
inline constexpr char kNoDsm[] = "none";
/// File name of the simulated DSM in the program's bin/ folder.
inline constexpr char kSimulatorFileName[] = "libtwainsim.so";

/// Where a DSM is looked for.
struct DsmSearch {
    /// The variable's value; empty when it is not set.
    QString variable;
    /// The setting's value; empty when not set.
    QString setting;
    /// The system's DSM, tried in this order: names go through the system loader's
    /// search, paths are loaded as they are.
    QStringList systemLibraries;
    /// The user asked for the virtual scanners: the simulated DSM is the last resort.
    bool virtualScanners = false;
    /// Full path of the simulated DSM.
    QString simulatorPath;

    /// The variable and the setting as they are now, the system's libraries of this
    /// platform, and the simulator in the bin/ folder beside the running program.
    static DsmSearch current(bool virtualScanners);
};

/// The libraries to try, in order: the variable's, else the setting's (either may be
/// "none": nothing), else the system's libraries followed by the simulator when the
/// virtual scanners were asked for. A DSM the user named is the only one tried, so
/// a wrong name never silently loads another DSM.
QStringList dsmCandidates(const DsmSearch& search);

/// A loaded DSM library and its entry point. Unloads the library when destroyed.
/// Thread-safe: the entry may be called from any thread (the TWAIN session calls it
/// from one at a time).
class DsmLibrary {
public:
    ~DsmLibrary();
    DsmLibrary(const DsmLibrary&) = delete;
    DsmLibrary& operator=(const DsmLibrary&) = delete;

    /// Loads `name` (a path, or a file name for the system loader's search) and looks
    /// up "DSM_Entry"; a library without it is closed again. Null on failure, with
    /// the loader's message in `error`.
    static std::unique_ptr<DsmLibrary> open(const QString& name, QString* error);

    DSMENTRYPROC entry() const { return m_entry; }
    /// What was loaded, as it was named.
    const QString& name() const { return m_name; }

private:
    DsmLibrary(void* handle, DSMENTRYPROC entry, QString name);

    void* m_handle;
    DSMENTRYPROC m_entry;
    QString m_name;
};

/// Loads the first of `dsmCandidates(search)` that opens. Every failure goes to
/// `log`; no DSM at all is not an error (the result is null: no TWAIN sources).
std::unique_ptr<DsmLibrary> loadDsm(const DsmSearch& search,
                                    const std::function<void(const QString&)>& log);

} // namespace twain
