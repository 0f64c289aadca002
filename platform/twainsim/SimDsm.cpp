// The DSM side of the simulator: DSM_Entry, the identities of the scripted sources,
// the memory routines (DAT_ENTRYPOINT), DAT_STATUS, and the functions tests call on
// the same library handle (twainsim_*).
//
// The script comes from the file named by FOLIONIX_TWAINSIM_SCRIPT, or in-process from
// twainsim_load_script; without one the two demo sources are offered. A script that
// cannot be read makes every DSM_Entry fail with TWCC_BUMMER after one line on stderr.

#include "platform/twainsim/SimSource.h"
#include "platform/twainsim/TwainSim.h"

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace twainsim {

using namespace twain;

namespace {

// The environment variable whose value is the script's path, consulted only until a script has
// been read.
constexpr char kScriptVariable[] = "FOLIONIX_TWAINSIM_SCRIPT";

// All DSM-side state of the process, guarded by context.mutex: state moves between 2 and 3, nextId
// numbers applications and opened sources alike, condition waits for the next DAT_STATUS,
// listCursor walks the source list, and `open` owns the open sources.
struct Dsm {
    Context context;
    bool scriptRead = false;
    bool broken = false;
    Script script;
    int state = 2; ///< 2 loaded, 3 open
    TW_UINT32 nextId = 1;
    TW_UINT16 condition = TWCC_SUCCESS;
    std::size_t listCursor = 0;
    std::vector<std::unique_ptr<Source>> open;
};

Dsm& dsm() {
    // Created on first use, by the first DSM_Entry or test function that asks for it.
    static Dsm* instance = new Dsm; // never destroyed: sources' threads may outlive statics
    return *instance;
}

// On failure the previous script stays but `broken` is set, so every DSM_Entry fails until a good
// script loads; either way the environment variable is no longer read.
void useScript(Dsm& d, const std::string& text, const std::string& origin) {
    std::string error;
    if (auto script = parseScript(text, &error)) {
        d.script = std::move(*script);
        d.broken = false;
    } else {
        std::fprintf(stderr, "twainsim: %s: %s\n", origin.c_str(), error.c_str());
        d.broken = true;
    }
    d.scriptRead = true;
}

// Runs once; an unset or empty variable selects the demo script and an unreadable file marks the
// DSM broken.
void readScript(Dsm& d) {
    if (d.scriptRead) {
        return;
    }
    const char* path = std::getenv(kScriptVariable);
    if (!path || !*path) {
        d.script = demoScript();
        d.scriptRead = true;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "twainsim: %s: cannot read the script\n", path);
        d.broken = true;
        d.scriptRead = true;
        return;
    }
    std::ostringstream text;
    text << file.rdbuf();
    useScript(d, text.str(), path);
}

// Names used in journal lines; an unknown message shows as MSG_?.
const char* messageName(TW_UINT16 message) {
    switch (message) {
    case MSG_GET:
        return "MSG_GET";
    case MSG_GETCURRENT:
        return "MSG_GETCURRENT";
    case MSG_GETDEFAULT:
        return "MSG_GETDEFAULT";
    case MSG_GETFIRST:
        return "MSG_GETFIRST";
    case MSG_GETNEXT:
        return "MSG_GETNEXT";
    case MSG_SET:
        return "MSG_SET";
    case MSG_RESET:
        return "MSG_RESET";
    case MSG_QUERYSUPPORT:
        return "MSG_QUERYSUPPORT";
    case MSG_OPENDSM:
        return "MSG_OPENDSM";
    case MSG_CLOSEDSM:
        return "MSG_CLOSEDSM";
    case MSG_OPENDS:
        return "MSG_OPENDS";
    case MSG_CLOSEDS:
        return "MSG_CLOSEDS";
    case MSG_DISABLEDS:
        return "MSG_DISABLEDS";
    case MSG_ENABLEDS:
        return "MSG_ENABLEDS";
    case MSG_ENABLEDSUIONLY:
        return "MSG_ENABLEDSUIONLY";
    case MSG_PROCESSEVENT:
        return "MSG_PROCESSEVENT";
    case MSG_ENDXFER:
        return "MSG_ENDXFER";
    case MSG_REGISTER_CALLBACK:
        return "MSG_REGISTER_CALLBACK";
    default:
        return "MSG_?";
    }
}

const char* argumentName(TW_UINT16 argument) {
    switch (argument) {
    case DAT_CAPABILITY:
        return "DAT_CAPABILITY";
    case DAT_EVENT:
        return "DAT_EVENT";
    case DAT_IDENTITY:
        return "DAT_IDENTITY";
    case DAT_PARENT:
        return "DAT_PARENT";
    case DAT_PENDINGXFERS:
        return "DAT_PENDINGXFERS";
    case DAT_SETUPMEMXFER:
        return "DAT_SETUPMEMXFER";
    case DAT_SETUPFILEXFER:
        return "DAT_SETUPFILEXFER";
    case DAT_STATUS:
        return "DAT_STATUS";
    case DAT_USERINTERFACE:
        return "DAT_USERINTERFACE";
    case DAT_CUSTOMDSDATA:
        return "DAT_CUSTOMDSDATA";
    case DAT_CALLBACK:
        return "DAT_CALLBACK";
    case DAT_IMAGEINFO:
        return "DAT_IMAGEINFO";
    case DAT_IMAGELAYOUT:
        return "DAT_IMAGELAYOUT";
    case DAT_IMAGEMEMXFER:
        return "DAT_IMAGEMEMXFER";
    case DAT_IMAGENATIVEXFER:
        return "DAT_IMAGENATIVEXFER";
    case DAT_IMAGEFILEXFER:
        return "DAT_IMAGEFILEXFER";
    case DAT_ENTRYPOINT:
        return "DAT_ENTRYPOINT";
    default:
        return "DAT_?";
    }
}

// The four memory routines handed out through DAT_ENTRYPOINT all use the shared context memory,
// which twainsim_outstanding_allocations counts.
TW_HANDLE memAllocate(TW_UINT32 size) {
    return dsm().context.memory.allocate(size);
}
void memFree(TW_HANDLE handle) {
    dsm().context.memory.release(handle);
}
TW_MEMREF memLock(TW_HANDLE handle) {
    return dsm().context.memory.lock(handle);
}
void memUnlock(TW_HANDLE handle) {
    dsm().context.memory.unlock(handle);
}

// Keeps the condition for the next DAT_STATUS and reports plain failure.
TW_UINT16 fail(Dsm& d, TW_UINT16 condition) {
    d.condition = condition;
    return TWRC_FAILURE;
}

// The journal line records the DSM state at the moment of the out-of-order call.
TW_UINT16 sequenceError(Dsm& d, TW_UINT16 argument, TW_UINT16 message) {
    char line[96];
    std::snprintf(line, sizeof line, "SEQERROR DAT=0x%04x MSG=0x%04x dsm-state=%d", argument,
                  message, d.state);
    d.context.journal.add(line);
    return fail(d, TWCC_SEQERROR);
}

/// The identity of scripted source `index`.
TW_IDENTITY identityOf(const Dsm& d, std::size_t index, TW_UINT32 id) {
    // Listings pass Id 0 and opening passes a fresh one; each strncpy stops one byte short so the
    // zeroed identity keeps its terminators.
    TW_IDENTITY identity{};
    identity.Id = id;
    identity.Version.MajorNum = 1;
    std::strncpy(identity.Version.Info, "twainsim", sizeof identity.Version.Info - 1);
    identity.ProtocolMajor = 2;
    identity.ProtocolMinor = 4;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
    std::strncpy(identity.Manufacturer, "Folionix", sizeof identity.Manufacturer - 1);
    std::strncpy(identity.ProductFamily, "Simulator", sizeof identity.ProductFamily - 1);
    std::strncpy(identity.ProductName, d.script.sources[index].name.c_str(),
                 sizeof identity.ProductName - 1);
    return identity;
}

Source* openSource(Dsm& d, TW_UINT32 id) {
    for (const auto& source : d.open) {
        if (source->identity().Id == id) {
            return source.get();
        }
    }
    return nullptr;
}

// Valid only with the DSM open; MSG_GETFIRST rewinds the cursor and falls through so both messages
// share the end check, and TWRC_ENDOFLIST leaves the stored condition alone.
TW_UINT16 identity(Dsm& d, TW_UINT16 message, TW_IDENTITY* data, std::unique_lock<std::mutex>& lock,
                   std::string& detail) {
    if (d.state != 3) {
        return sequenceError(d, DAT_IDENTITY, message);
    }
    const std::size_t count = d.script.sources.size();
    switch (message) {
    case MSG_GETFIRST:
        d.listCursor = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (d.listCursor >= count) {
            return TWRC_ENDOFLIST;
        }
        *data = identityOf(d, d.listCursor++, 0);
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
        if (count == 0) {
            return fail(d, TWCC_NODS);
        }
        *data = identityOf(d, 0, 0);
        return TWRC_SUCCESS;
    case MSG_OPENDS: {
        // An empty name skips the loop and opens the first source, or fails with TWCC_NODS when
        // none is scripted; each scripted source can be open only once.
        const std::string wanted(data->ProductName, strnlen(data->ProductName, 33));
        detail += " name=" + (wanted.empty() ? std::string("(default)") : journalText(wanted));
        std::size_t index = 0;
        while (!wanted.empty() && index < count && d.script.sources[index].name != wanted) {
            ++index;
        }
        if (index >= count) {
            return fail(d, TWCC_NODS);
        }
        for (const auto& source : d.open) {
            if (source->identity().ProductName == d.script.sources[index].name) {
                return fail(d, TWCC_MAXCONNECTIONS);
            }
        }
        *data = identityOf(d, index, d.nextId++);
        d.open.push_back(std::make_unique<Source>(d.script.sources[index], *data, d.context));
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
        Source* source = openSource(d, data->Id);
        if (!source) {
            return fail(d, TWCC_NODS);
        }
        // A source closes only from state 4; the stop call gets the lock before the Source is
        // erased and destroyed.
        if (source->state() != 4) {
            return sequenceError(d, DAT_IDENTITY, message);
        }
        source->stop(lock);
        for (auto it = d.open.begin(); it != d.open.end(); ++it) {
            if (it->get() == source) {
                d.open.erase(it);
                break;
            }
        }
        return TWRC_SUCCESS;
    }
    default:
        return fail(d, TWCC_BADPROTOCOL);
    }
}

// Handles triplets addressed to the DSM itself: opening numbers an application that came with Id
// 0, adds DF_DSM2 when it declares DF_APP2, and stores its identity in the context.
TW_UINT16 manager(Dsm& d, TW_IDENTITY* origin, TW_UINT16 argument, TW_UINT16 message,
                  TW_MEMREF data, std::unique_lock<std::mutex>& lock, std::string& detail) {
    switch (argument) {
    case DAT_PARENT:
        if (message == MSG_OPENDSM) {
            if (d.state != 2) {
                return sequenceError(d, argument, message);
            }
            if (origin->Id == 0) {
                origin->Id = d.nextId++;
            }
            if (origin->SupportedGroups & DF_APP2) {
                origin->SupportedGroups |= DF_DSM2;
            }
            d.context.app = *origin;
            d.state = 3;
            return TWRC_SUCCESS;
        }
        if (message == MSG_CLOSEDSM) {
            // Closing is refused while any source is open, and the journal notes how many
            // allocations are still outstanding.
            if (d.state != 3 || !d.open.empty()) {
                return sequenceError(d, argument, message);
            }
            d.state = 2;
            detail += " outstanding=" + std::to_string(d.context.memory.outstanding());
            return TWRC_SUCCESS;
        }
        return fail(d, TWCC_BADPROTOCOL);
    case DAT_IDENTITY:
        return identity(d, message, static_cast<TW_IDENTITY*>(data), lock, detail);
    case DAT_ENTRYPOINT: {
        if (message != MSG_GET) {
            return fail(d, TWCC_BADPROTOCOL);
        }
        if (d.state != 3) {
            return sequenceError(d, argument, message);
        }
        // Entry points go only to applications that declared DF_APP2.
        if (!(origin->SupportedGroups & DF_APP2)) {
            return fail(d, TWCC_BADPROTOCOL);
        }
        auto* entry = static_cast<TW_ENTRYPOINT*>(data);
        entry->Size = sizeof(TW_ENTRYPOINT);
        entry->DSM_Entry = &::DSM_Entry;
        entry->DSM_MemAllocate = memAllocate;
        entry->DSM_MemFree = memFree;
        entry->DSM_MemLock = memLock;
        entry->DSM_MemUnlock = memUnlock;
        return TWRC_SUCCESS;
    }
    default:
        return fail(d, TWCC_BADPROTOCOL);
    }
}

// True when any scripted source asks for it, whether open or not.
bool clobbersFloatingPoint(const Dsm& d) {
    for (const SourceScript& source : d.script.sources) {
        if (source.clobberFloatingPoint) {
            return true;
        }
    }
    return false;
}

} // namespace

} // namespace twainsim

using namespace twainsim;

// Each call locks, reads the script on first use, and answers a DSM status early; otherwise it
// dispatches to the DSM or an open source and journals one line with result and condition.
extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 group,
                               TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data) {
    Dsm& d = dsm();
    std::unique_lock lock(d.context.mutex);
    readScript(d);
    std::string detail;
    TW_UINT16 result = TWRC_FAILURE;
    TW_UINT16 condition = TWCC_SUCCESS;
    // Reading the DSM's status clears the stored condition, so a second read gets TWCC_SUCCESS;
    // this path writes no journal line.
    if (argument == DAT_STATUS && message == MSG_GET && data && !destination) {
        static_cast<TW_STATUS*>(data)->ConditionCode = d.condition;
        d.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (d.broken) {
        result = fail(d, TWCC_BUMMER);
    } else if (!origin || (argument != DAT_ENTRYPOINT && argument != DAT_STATUS && !data &&
                           !(group == DG_IMAGE && argument == DAT_IMAGEFILEXFER))) {
        result = fail(d, TWCC_BADVALUE);
    } else if (!destination) {
        result = manager(d, origin, argument, message, data, lock, detail);
    } else if (Source* source = openSource(d, destination->Id)) {
        // A source's status goes straight back unjournaled, so reading it adds no line.
        if (argument == DAT_STATUS) {
            return source->entry(group, argument, message, data, lock, detail);
        }
        result = source->entry(group, argument, message, data, lock, detail);
        condition = source->condition();
    } else {
        result = fail(d, TWCC_BADDEST);
    }
    char head[96];
    std::snprintf(head, sizeof head, "CALL %s %s %s", group == DG_IMAGE ? "DG_IMAGE" : "DG_CONTROL",
                  argumentName(argument), messageName(message));
    // DSM calls, and source calls whose source reports success, take their condition from the
    // result and the stored DSM condition; cc shows 0 unless the call failed.
    if (!destination || condition == TWCC_SUCCESS) {
        condition = result == TWRC_FAILURE ? d.condition : TW_UINT16(TWCC_SUCCESS);
    }
    d.context.journal.add(std::string(head) + (destination ? " to=source" : " to=dsm") + detail +
                          " rc=" + std::to_string(result) +
                          " cc=" + std::to_string(result == TWRC_FAILURE ? condition : 0));
    // Applied after every journaled call while the script has such a source.
    if (clobbersFloatingPoint(d)) {
        // A careless driver: traps unmasked and another rounding mode left behind.
        std::fesetround(FE_UPWARD);
        feenableexcept(FE_DIVBYZERO | FE_INVALID);
    }
    return result;
}

// Null text parses as an empty script; returns -1 when it cannot be used and 0 otherwise, and
// leaves DSM state and open sources as they are.
extern "C" int twainsim_load_script(const char* text) {
    Dsm& d = dsm();
    const std::lock_guard lock(d.context.mutex);
    useScript(d, text ? text : "", "script");
    return d.broken ? -1 : 0;
}

// Returns the full journal length so a caller can size its buffer; copies at most size - 1 bytes
// plus a terminator, and a null buffer or zero size only measures.
extern "C" std::size_t twainsim_journal(char* buffer, std::size_t size) {
    const std::string text = dsm().context.journal.text();
    if (buffer && size > 0) {
        const std::size_t n = std::min(size - 1, text.size());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

extern "C" void twainsim_clear_journal() {
    dsm().context.journal.clear();
}

extern "C" long twainsim_outstanding_allocations() {
    return dsm().context.memory.outstanding();
}

// Reads the state under the same mutex DSM_Entry holds.
extern "C" int twainsim_dsm_state() {
    Dsm& d = dsm();
    const std::lock_guard lock(d.context.mutex);
    return d.state;
}
