// A scripted source. It behaves as the standard asks of a source (states, transfer
// mechanisms, capability constraints) and as the script asks of this one (faults,
// odd containers, its user). Everything runs under the context's lock; the lock is
// let go only while the source waits (its data rate, its user's delay) and while it
// calls the application's callback, which may be called back into.

#include "platform/twainsim/SimSource.h"

#include "platform/twainsim/SimImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace twainsim {

using namespace twain;

namespace {

// Formats with up to ten significant digits through %.10g, so 300 prints as "300" and 0.5 as
// "0.5", which keeps journal values short and free of trailing zeros.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Gives a container type's standard constant name for the journal. Any other value, zero included,
// prints as "?".
const char* containerName(TW_UINT16 conType) {
    switch (conType) {
    case TWON_ARRAY:
        return "TWON_ARRAY";
    case TWON_ENUMERATION:
        return "TWON_ENUMERATION";
    case TWON_ONEVALUE:
        return "TWON_ONEVALUE";
    case TWON_RANGE:
        return "TWON_RANGE";
    case TWON_DONTCARE16:
        return "TWON_DONTCARE16";
    default:
        return "?";
    }
}

// The table follows the numeric order of the TWTY constants, from TWTY_INT8 at zero to
// TWTY_STR255, so the item type itself is the index.
const char* itemTypeName(TW_UINT16 itemType) {
    static const char* const kNames[] = {"TWTY_INT8",   "TWTY_INT16",  "TWTY_INT32", "TWTY_UINT8",
                                         "TWTY_UINT16", "TWTY_UINT32", "TWTY_BOOL",  "TWTY_FIX32",
                                         "TWTY_FRAME",  "TWTY_STR32",  "TWTY_STR64", "TWTY_STR128",
                                         "TWTY_STR255"};
    // The item type is unsigned, so this one upper-bound check keeps the index inside the thirteen
    // entries. Anything larger prints as "?".
    return itemType <= TWTY_STR255 ? kNames[itemType] : "?";
}

// Uses the standard name when capabilityName knows the id. Otherwise it prints four lowercase hex
// digits, so an id of 0x8abc prints as "0x8abc".
std::string capName(TW_UINT16 id) {
    const char* name = capabilityName(id);
    if (name) {
        return name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

// Joins the values with commas and no blanks, so {75, 150.5} becomes "75,150.5". An empty vector
// gives an empty string.
std::string valuesText(const std::vector<double>& values) {
    std::string out;
    for (double value : values) {
        if (!out.empty()) {
            out += ',';
        }
        out += number(value);
    }
    return out;
}

} // namespace

// ---- Journal and memory -------------------------------------------------------------

void Journal::add(const std::string& line) {
    // Lines arrive from the application's thread and also from the user thread through send, so
    // each call takes the journal's own mutex.
    const std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
}

// Every line ends with a newline, and an empty journal gives an empty string.
std::string Journal::text() const {
    const std::lock_guard lock(m_mutex);
    std::string out;
    for (const std::string& line : m_lines) {
        out += line + '\n';
    }
    return out;
}

void Journal::clear() {
    const std::lock_guard lock(m_mutex);
    m_lines.clear();
}

// calloc zero-fills the block and asks for at least one byte, so a request for zero bytes still
// gets its own non-null block. The map records the size that was asked for. Tracking every block
// is what lets release and lock recognise handles from this Memory.
TW_HANDLE Memory::allocate(TW_UINT32 size) {
    void* block = std::calloc(1, std::max<TW_UINT32>(size, 1));
    if (block) {
        const std::lock_guard lock(m_mutex);
        m_blocks[block] = size;
    }
    return block;
}

// A null handle does nothing. A handle that is not in the map is reported on stderr and is never
// passed to free.
void Memory::release(TW_HANDLE handle) {
    if (!handle) {
        return;
    }
    {
        // The entry leaves the map under the mutex, and free runs after the mutex has been let go.
        const std::lock_guard lock(m_mutex);
        if (m_blocks.erase(handle) == 0) {
            std::fprintf(stderr, "twainsim: free of a handle that is not ours\n");
            return;
        }
    }
    std::free(handle);
}

void* Memory::lock(TW_HANDLE handle) {
    const std::lock_guard lock(m_mutex);
    // A handle is a plain pointer here. Locking only checks that it is still tracked and returns
    // it unchanged, or null for any other value.
    return m_blocks.count(handle) ? handle : nullptr;
}

void Memory::unlock(TW_HANDLE) {}

// Counts blocks allocated and not yet released, including capability containers and native images
// handed to the application.
long Memory::outstanding() const {
    const std::lock_guard lock(m_mutex);
    return long(m_blocks.size());
}

// ---- The source ---------------------------------------------------------------------

Source::Source(const SourceScript& script, const TW_IDENTITY& identity, Context& context)
    : m_script(script), m_identity(identity), m_context(context), m_caps(script),
      m_fileFormat(script.fileFormat) {}

Source::~Source() {
    // Stops a user thread that is still running. Setting m_stop and notifying makes play's timed
    // wait end at once, and join then waits for it to return.
    if (m_user.joinable()) {
        m_stop = true;
        m_context.changed.notify_all();
        m_user.join();
    }
}

std::string Source::customData(const std::string& name) {
    // The custom data reported before any MSG_SET is a fixed prefix plus the source's name, with
    // no terminating zero.
    return "twainsim-settings:" + name;
}

// Called with the context lock held. The lock is let go during join because play needs that same
// mutex to wake up and return; joining while holding it would block both threads. m_stop is
// cleared afterwards so the next enable can start a fresh thread.
void Source::stop(std::unique_lock<std::mutex>& lock) {
    if (!m_user.joinable()) {
        return;
    }
    m_stop = true;
    m_context.changed.notify_all();
    lock.unlock();
    m_user.join();
    lock.lock();
    m_stop = false;
}

TW_UINT16 Source::fail(TW_UINT16 condition) {
    // The stored condition is what a later DAT_STATUS MSG_GET reports.
    m_condition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 Source::sequenceError(TW_UINT16 argument, TW_UINT16 message) {
    char line[96];
    // Journals the refused triplet in hex together with the current state, then fails with
    // TWCC_SEQERROR.
    std::snprintf(line, sizeof line, "SEQERROR DAT=0x%04x MSG=0x%04x state=%d", argument, message,
                  m_state);
    m_context.journal.add(line);
    return fail(TWCC_SEQERROR);
}

TW_UINT16 Source::entry(TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message, void* data,
                        std::unique_lock<std::mutex>& lock, std::string& detail) {
    // Null data is refused with TWCC_BADVALUE for every triplet except DG_IMAGE /
    // DAT_IMAGEFILEXFER, which carries no data.
    if (!data && !(group == DG_IMAGE && argument == DAT_IMAGEFILEXFER)) {
        return fail(TWCC_BADVALUE);
    }
    if (group == DG_CONTROL) {
        switch (argument) {
        case DAT_CAPABILITY:
            return capability(message, *static_cast<TW_CAPABILITY*>(data), detail);
        case DAT_USERINTERFACE:
            return userInterface(message, *static_cast<TW_USERINTERFACE*>(data), lock, detail);
        case DAT_PENDINGXFERS:
            return pendingTransfers(message, *static_cast<TW_PENDINGXFERS*>(data), detail);
        case DAT_CUSTOMDSDATA:
            return customDsData(message, *static_cast<TW_CUSTOMDSDATA*>(data), detail);
        case DAT_STATUS:
            if (message != MSG_GET) {
                return fail(TWCC_BADPROTOCOL);
            }
            // The condition is reported once and then reset, so a second MSG_GET in a row reports
            // TWCC_SUCCESS.
            static_cast<TW_STATUS*>(data)->ConditionCode = m_condition;
            static_cast<TW_STATUS*>(data)->Data = 0;
            m_condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case DAT_CALLBACK:
            if (message != MSG_REGISTER_CALLBACK) {
                return fail(TWCC_BADPROTOCOL);
            }
            // The callback can be registered only in state 4, after the source is opened and
            // before it is enabled.
            if (m_state != 4) {
                return sequenceError(argument, message);
            }
            m_callback =
                reinterpret_cast<TWAINCALLBACKPROC>(static_cast<TW_CALLBACK*>(data)->CallBackProc);
            return TWRC_SUCCESS;
        case DAT_SETUPMEMXFER: {
            if (!inState(4, 6)) {
                return sequenceError(argument, message);
            }
            auto& setup = *static_cast<TW_SETUPMEMXFER*>(data);
            // The width comes from the whole sheet and the current X resolution, not from a frame
            // set with DAT_IMAGELAYOUT. The minimum buffer is one row rounded up to a multiple of
            // four, so a 7441-byte row gives 7444.
            const int width = pixelsFor(m_script.widthMm, m_caps.current(ICAP_XRESOLUTION, 300));
            const auto pixelType = TW_UINT16(m_caps.current(ICAP_PIXELTYPE, TWPT_RGB));
            setup.MinBufSize = (rowBytes(width, pixelType) + 3) / 4 * 4;
            setup.MaxBufSize = TWON_DONTCARE32;
            // Passed through unchanged, including the script's 0 or 0xffffffff for "none
            // preferred".
            setup.Preferred = m_script.preferredBuffer;
            return TWRC_SUCCESS;
        }
        case DAT_SETUPFILEXFER: {
            if (!inState(4, 6)) {
                return sequenceError(argument, message);
            }
            auto& setup = *static_cast<TW_SETUPFILEXFER*>(data);
            if (message == MSG_GET) {
                // The field is zeroed, and the copy leaves room for the terminator, so a longer
                // name is cut short and still ends in zero.
                std::memset(setup.FileName, 0, sizeof setup.FileName);
                std::strncpy(setup.FileName, m_fileName.c_str(), sizeof setup.FileName - 1);
                setup.Format = m_fileFormat;
                return TWRC_SUCCESS;
            }
            if (message != MSG_SET) {
                return fail(TWCC_BADPROTOCOL);
            }
            // strnlen keeps the read inside the field, so a name that fills the whole field
            // without a terminator is still taken whole.
            const std::string name(setup.FileName, strnlen(setup.FileName, sizeof setup.FileName));
            detail += " file=" + journalText(name) + " format=" + std::to_string(setup.Format);
            // Only TIFF and BMP are accepted. The detail is written before this check, so rejected
            // requests appear in the journal too.
            if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP) {
                return fail(TWCC_BADVALUE);
            }
            m_fileName = name;
            m_fileFormat = setup.Format;
            return TWRC_SUCCESS;
        }
        case DAT_EVENT:
            // The source takes no events, so every event is handed back as not the source's.
            return TWRC_NOTDSEVENT;
        default:
            return fail(TWCC_BADPROTOCOL);
        }
    }
    if (group == DG_IMAGE) {
        switch (argument) {
        case DAT_IMAGEINFO:
            if (!inState(6, 7)) {
                return sequenceError(argument, message);
            }
            return imageInfo(*static_cast<TW_IMAGEINFO*>(data));
        case DAT_IMAGELAYOUT: {
            auto& layout = *static_cast<TW_IMAGELAYOUT*>(data);
            if (message == MSG_GET) {
                if (!inState(4, 6)) {
                    return sequenceError(argument, message);
                }
                // With no frame set, the frame is the whole sheet in whole inches, with the
                // fraction dropped. A 210 x 297 mm sheet gives Right 8 (8.27 in) and Bottom 11
                // (11.69 in).
                const double right = m_script.widthMm / 25.4;
                const double bottom = m_script.heightMm / 25.4;
                layout = {};
                if (m_frameSet) {
                    layout.Frame = m_frame;
                } else {
                    layout.Frame.Right.Whole = TW_INT16(right);
                    layout.Frame.Bottom.Whole = TW_INT16(bottom);
                }
                return TWRC_SUCCESS;
            }
            if (message != MSG_SET) {
                return fail(TWCC_BADPROTOCOL);
            }
            // A frame can be set only in state 4, but it can be read in states 4 through 6.
            if (m_state != 4) {
                return sequenceError(argument, message);
            }
            // Turns a TW_FIX32 into a double: Whole 8 with Frac 32768 gives 8.5.
            const auto value = [](TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; };
            detail += " frame=" + number(value(layout.Frame.Left)) + "," +
                      number(value(layout.Frame.Top)) + "," + number(value(layout.Frame.Right)) +
                      "," + number(value(layout.Frame.Bottom));
            // Empty or inverted frames are rejected, so Left 2 with Right 2 fails. The frame is
            // not checked against the sheet here; prepareImage clamps it later.
            if (value(layout.Frame.Right) <= value(layout.Frame.Left) ||
                value(layout.Frame.Bottom) <= value(layout.Frame.Top)) {
                return fail(TWCC_BADVALUE);
            }
            // The frame stays set for every later image and enable of this source.
            m_frame = layout.Frame;
            m_frameSet = true;
            return TWRC_SUCCESS;
        }
        case DAT_IMAGEMEMXFER:
            return memoryTransfer(*static_cast<TW_IMAGEMEMXFER*>(data), lock, detail);
        case DAT_IMAGENATIVEXFER:
            return nativeTransfer(static_cast<TW_HANDLE*>(data), lock, detail);
        case DAT_IMAGEFILEXFER:
            return fileTransfer(lock, detail);
        default:
            return fail(TWCC_BADPROTOCOL);
        }
    }
    return fail(TWCC_BADPROTOCOL);
}

TW_UINT16 Source::capability(TW_UINT16 message, TW_CAPABILITY& request, std::string& detail) {
    detail += " cap=" + capName(request.Cap);
    // The GET family and RESET are allowed in states 4 through 7. MSG_SET is allowed only in state
    // 4.
    if (!inState(4, 7) || (message == MSG_SET && m_state != 4)) {
        return sequenceError(DAT_CAPABILITY, message);
    }
    SimCap* cap = m_caps.find(request.Cap);
    switch (message) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        if (!cap) {
            return fail(TWCC_CAPUNSUPPORTED);
        }
        // The answer is built from a copy, so the stored capability never changes. GETCURRENT and
        // GETDEFAULT shrink any other container to a one-value holding the current or default
        // value. MSG_GET returns the container as it is stored.
        SimCap answer = *cap;
        if (message != MSG_GET && answer.conType != TWON_ONEVALUE) {
            answer.value = message == MSG_GETDEFAULT ? answer.defaultValue : answer.current();
            answer.conType = TWON_ONEVALUE;
        }
        const std::vector<std::uint8_t> bytes = SimCapabilities::encode(answer);
        request.ConType = answer.conType;
        // The container comes from the context's Memory and stays counted by outstanding() until
        // it is released.
        request.hContainer = m_context.memory.allocate(TW_UINT32(bytes.size()));
        std::memcpy(m_context.memory.lock(request.hContainer), bytes.data(), bytes.size());
        detail += std::string(" con=") + containerName(answer.conType) +
                  " type=" + itemTypeName(answer.itemType);
        return TWRC_SUCCESS;
    }
    case MSG_SET: {
        // The container is read through Memory, so only a handle it tracks yields a pointer. A
        // container that decode cannot read fails with TWCC_BADVALUE, and only its container type
        // is journaled.
        const auto* bytes =
            static_cast<const std::uint8_t*>(m_context.memory.lock(request.hContainer));
        const auto received = SimCapabilities::decode(request.ConType, bytes);
        if (!received) {
            detail += std::string(" con=") + containerName(request.ConType);
            return fail(TWCC_BADVALUE);
        }
        detail += std::string(" con=") + containerName(received->conType) +
                  " type=" + itemTypeName(received->itemType) +
                  " values=" + valuesText(received->values);
        // Constraint checks live in SimCapabilities::set. Any condition other than success becomes
        // TWRC_FAILURE carrying that condition.
        const TW_UINT16 condition = m_caps.set(request.Cap, *received);
        return condition == TWCC_SUCCESS ? TWRC_SUCCESS : fail(condition);
    }
    case MSG_RESET: {
        const TW_UINT16 condition = m_caps.reset(request.Cap);
        return condition == TWCC_SUCCESS ? TWRC_SUCCESS : fail(condition);
    }
    case MSG_QUERYSUPPORT:
        // Answers only whether the capability exists and fills no container.
        return cap ? TWRC_SUCCESS : fail(TWCC_CAPUNSUPPORTED);
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 Source::customDsData(TW_UINT16 message, TW_CUSTOMDSDATA& data, std::string& detail) {
    // Custom data can be read or written only in state 4.
    if (m_state != 4) {
        return sequenceError(DAT_CUSTOMDSDATA, message);
    }
    if (message == MSG_GET) {
        // Returns the bytes stored by the last MSG_SET, or the default when none are stored.
        // InfoLength gives the length, and no terminator is added.
        const std::string bytes = m_customData.empty() ? customData(m_script.name) : m_customData;
        data.InfoLength = TW_UINT32(bytes.size());
        data.hData = m_context.memory.allocate(data.InfoLength);
        std::memcpy(m_context.memory.lock(data.hData), bytes.data(), bytes.size());
        return TWRC_SUCCESS;
    }
    if (message != MSG_SET) {
        return fail(TWCC_BADPROTOCOL);
    }
    // A handle that Memory does not track is refused. Setting zero-length data empties
    // m_customData, so the next MSG_GET gives the default again.
    const auto* bytes = static_cast<const char*>(m_context.memory.lock(data.hData));
    if (!bytes) {
        return fail(TWCC_BADVALUE);
    }
    m_customData.assign(bytes, data.InfoLength);
    detail += " data=" + journalText(m_customData);
    return TWRC_SUCCESS;
}

// ---- Enabling and the scripted user -------------------------------------------------

int Source::imagesInBatch() const {
    // Without a feeder in the script, or with CAP_FEEDERENABLED off, every enable yields one
    // image. With ten sheets and duplex on there are 20 images. CAP_XFERCOUNT 5 caps that at 5,
    // while -1 or 0 sets no cap.
    const bool feeder = m_script.sheets > 0 && m_caps.current(CAP_FEEDERENABLED, 0) != 0;
    if (!feeder) {
        return 1;
    }
    const bool duplex = m_caps.current(CAP_DUPLEXENABLED, 0) != 0;
    int images = m_script.sheets * (duplex ? 2 : 1);
    const double count = m_caps.current(CAP_XFERCOUNT, -1);
    if (count > 0) {
        images = std::min(images, int(count));
    }
    return images;
}

int Source::pending() const {
    // The images still to come in this enable. This is zero after a cancel and never negative.
    return m_cancelled ? 0 : std::max(0, imagesInBatch() - m_nextImage);
}

TW_UINT16 Source::userInterface(TW_UINT16 message, TW_USERINTERFACE& ui,
                                std::unique_lock<std::mutex>& lock, std::string& detail) {
    if (message == MSG_DISABLEDS) {
        // Disabling is allowed only from state 5. The user thread is stopped before the state
        // returns to 4.
        if (m_state != 5) {
            return sequenceError(DAT_USERINTERFACE, message);
        }
        stop(lock);
        m_state = 4;
        return TWRC_SUCCESS;
    }
    if (message != MSG_ENABLEDS && message != MSG_ENABLEDSUIONLY) {
        return fail(TWCC_BADPROTOCOL);
    }
    // The flags are journaled before the state check, so refused enables still show them.
    detail +=
        " showui=" + std::to_string(ui.ShowUI != 0) + " modalui=" + std::to_string(ui.ModalUI != 0);
    if (m_state != 4) {
        return sequenceError(DAT_USERINTERFACE, message);
    }
    // Without ShowUI, the request is refused when the script marks the interface as not
    // controllable, and always for MSG_ENABLEDSUIONLY.
    if (!ui.ShowUI && (!m_script.uiControllable || message == MSG_ENABLEDSUIONLY)) {
        // This source cannot run without its interface.
        return fail(TWCC_BADVALUE);
    }
    m_showUi = ui.ShowUI != 0;
    m_state = 5;
    // Each enable starts a new batch at the first image and clears the current image.
    // m_badBufferDone is not cleared here, so BadBuffer::First fails only the first strip in the
    // life of this source.
    m_nextImage = 0;
    m_imagesDone = 0;
    m_cancelled = false;
    m_image = {};
    const bool settingsOnly = message == MSG_ENABLEDSUIONLY;
    // Inline messages: the state moves to 6 and the callback runs on the caller's thread before
    // MSG_ENABLEDS returns.
    if (!m_showUi && m_script.messages == Messages::Inline) {
        m_state = 6;
        send(MSG_XFERREADY, lock);
        return TWRC_SUCCESS;
    }
    startUser(m_showUi, settingsOnly);
    return TWRC_SUCCESS;
}

void Source::startUser(bool showUi, bool settingsOnly) {
    // Without an interface, only Messages::Thread starts a thread. With Messages::Never nothing
    // ever sends MSG_XFERREADY, and the source stays in state 5.
    if (!showUi) {
        if (m_script.messages == Messages::Thread) {
            m_user = std::thread([this] { play(m_script.messageDelayMs, MSG_XFERREADY); });
        }
        return;
    }
    // With an interface, Cancel sends MSG_CLOSEDSREQ, and it wins even for a settings-only enable.
    // Any other user in settings-only mode sends MSG_CLOSEDSOK. SettingsDone on a normal enable
    // sends MSG_XFERREADY, just like Scan and CancelAfter.
    TW_UINT16 message = MSG_XFERREADY;
    if (m_script.user == User::Cancel) {
        message = MSG_CLOSEDSREQ;
    } else if (settingsOnly || m_script.user == User::SettingsDone) {
        message = settingsOnly ? MSG_CLOSEDSOK : MSG_XFERREADY;
    }
    m_user = std::thread([this, message] { play(m_script.userDelayMs, message); });
}

// Runs on the user thread. The timed wait holds the context mutex only while awake, and it returns
// early without sending when stop or the destructor sets m_stop.
void Source::play(int delayMs, TW_UINT16 message) {
    std::unique_lock lock(m_context.mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    if (m_context.changed.wait_until(lock, until, [this] { return m_stop; })) {
        return;
    }
    if (message == MSG_XFERREADY) {
        // MSG_XFERREADY is sent only if the source is still enabled and idle. It moves to state 6
        // before the message, so the application can start a transfer as soon as the message
        // arrives.
        if (m_state != 5) {
            return;
        }
        m_state = 6;
    }
    send(message, lock);
}

void Source::send(TW_UINT16 message, std::unique_lock<std::mutex>& lock) {
    char line[48];
    std::snprintf(line, sizeof line, "MESSAGE 0x%04x", message);
    m_context.journal.add(line);
    // The callback and both identities are copied while locked. The lock is then let go around the
    // call, so the application can call into the source from inside its callback.
    const TWAINCALLBACKPROC callback = m_callback;
    TW_IDENTITY source = m_identity;
    TW_IDENTITY app = m_context.app;
    if (!callback) {
        m_context.journal.add("MESSAGE lost: no callback");
        return;
    }
    lock.unlock();
    callback(&source, &app, DG_CONTROL, DAT_NULL, message, nullptr);
    lock.lock();
}

// ---- Transfers ----------------------------------------------------------------------

TW_UINT16 Source::pendingTransfers(TW_UINT16 message, TW_PENDINGXFERS& transfers,
                                   std::string& detail) {
    switch (message) {
    case MSG_GET:
        if (!inState(4, 7)) {
            return sequenceError(DAT_PENDINGXFERS, message);
        }
        // In state 4 nothing is enabled, so the count is zero.
        transfers.Count = TW_UINT16(m_state >= 5 ? pending() : 0);
        return TWRC_SUCCESS;
    case MSG_ENDXFER:
        if (!inState(6, 7)) {
            return sequenceError(DAT_PENDINGXFERS, message);
        }
        // Only a finished transfer counts as done, but every ENDXFER moves on to the next image.
        // With 3 pending, ENDXFER leaves 2 and state 6, and ending the last one leaves 0 and state
        // 5.
        if (m_image.done) {
            ++m_imagesDone;
        }
        ++m_nextImage;
        m_image = {};
        transfers.Count = TW_UINT16(pending());
        m_state = transfers.Count ? 6 : 5;
        break;
    case MSG_RESET:
        if (m_state != 6) {
            return sequenceError(DAT_PENDINGXFERS, message);
        }
        // Cancels the rest of the batch: pending() reports 0 until the next enable.
        m_cancelled = true;
        transfers.Count = 0;
        m_image = {};
        m_state = 5;
        break;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
    detail += " count=" + std::to_string(transfers.Count);
    return TWRC_SUCCESS;
}

void Source::prepareImage() {
    // Geometry is computed once per image, and m_image is cleared at ENDXFER, RESET and enable. In
    // duplex, images 0 and 1 are sheet 1 front and back, and image 2 is sheet 2 front.
    if (m_image.prepared) {
        return;
    }
    Image& image = m_image;
    image.prepared = true;
    image.pixelType = TW_UINT16(m_caps.current(ICAP_PIXELTYPE, TWPT_RGB));
    PageGeometry& g = image.geometry;
    g.picture = m_script.picture;
    const bool duplex = imagesInBatch() > 1 && m_caps.current(CAP_DUPLEXENABLED, 0) != 0;
    g.sheet = duplex ? m_nextImage / 2 + 1 : m_nextImage + 1;
    g.back = duplex && m_nextImage % 2 == 1;
    g.xResolution = m_caps.current(ICAP_XRESOLUTION, 300);
    g.yResolution = m_caps.current(ICAP_YRESOLUTION, 300);
    g.sheetWidthMm = m_script.widthMm;
    g.sheetHeightMm = m_script.heightMm;
    double widthMm = m_script.widthMm;
    double heightMm = m_script.heightMm;
    if (m_frameSet) {
        // The frame in inches is turned into millimetres and clamped to the sheet. Left 1 in with
        // Right 20 in on a 210 mm sheet gives an origin of 25.4 mm and a width of 210 - 25.4 =
        // 184.6 mm.
        const auto mm = [](TW_FIX32 f) { return (f.Whole + f.Frac / 65536.0) * 25.4; };
        g.originXmm = std::clamp(mm(m_frame.Left), 0.0, m_script.widthMm);
        g.originYmm = std::clamp(mm(m_frame.Top), 0.0, m_script.heightMm);
        widthMm = std::clamp(mm(m_frame.Right), g.originXmm, m_script.widthMm) - g.originXmm;
        heightMm = std::clamp(mm(m_frame.Bottom), g.originYmm, m_script.heightMm) - g.originYmm;
    }
    g.width = pixelsFor(widthMm, g.xResolution);
    g.height = pixelsFor(heightMm, g.yResolution);
    // Rows are padded to a multiple of four bytes, the same rounding as MinBufSize.
    image.bytesPerRow = (rowBytes(g.width, image.pixelType) + 3) / 4 * 4;
}

TW_UINT16 Source::imageInfo(TW_IMAGEINFO& info) {
    prepareImage();
    const Image& image = m_image;
    // Rounds value x 65536 into a 32-bit number whose high half is Whole and low half is Frac: 300
    // gives 300/0, and 72.5 gives 72/32768.
    const auto fix = [](double value) {
        const auto bits = TW_UINT32(TW_INT32(std::llround(value * 65536.0)));
        return TW_FIX32{TW_INT16(bits >> 16), TW_UINT16(bits & 0xffff)};
    };
    info = {};
    info.XResolution = fix(image.geometry.xResolution);
    info.YResolution = fix(image.geometry.yResolution);
    info.ImageWidth = image.geometry.width;
    info.ImageLength = image.geometry.height;
    // The script can change only what is announced. Unknown reports -1 until the transfer ends,
    // then the rows actually sent, which is half under partialStrips. Zero and Huge change only
    // the reported numbers, and the transfer still uses the real geometry.
    switch (m_script.size) {
    case ImageSize::Unknown:
        if (!image.done) {
            info.ImageLength = -1;
        } else {
            info.ImageLength = image.rowsSent;
        }
        break;
    case ImageSize::Zero:
        info.ImageWidth = 0;
        break;
    case ImageSize::Huge:
        info.ImageWidth = info.ImageLength = 60000;
        break;
    case ImageSize::Known:
        break;
    }
    // Only RGB has three samples. BW is 1 bit, and the other types are 8 bits per sample, so gray
    // is 8 bits per pixel and RGB is 24.
    const bool colour = image.pixelType == TWPT_RGB;
    info.SamplesPerPixel = colour ? 3 : 1;
    const TW_INT16 bits = image.pixelType == TWPT_BW ? 1 : 8;
    for (int i = 0; i < info.SamplesPerPixel; ++i) {
        info.BitsPerSample[i] = bits;
    }
    info.BitsPerPixel = TW_INT16(bits * info.SamplesPerPixel);
    info.Planar = kTwFalse;
    info.PixelType = TW_INT16(image.pixelType);
    info.Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

std::optional<TW_UINT16> Source::startOfTransfer(std::string& detail) {
    // The fault fires when the count of finished images equals faultAfter. The table follows the
    // order of Fault. The state stays 6, and a faulted image never counts as done, so later images
    // in the batch meet the same fault.
    if (m_script.fault != Fault::None && m_imagesDone == m_script.faultAfter) {
        static const std::pair<const char*, TW_UINT16> kFaults[] = {
            {"", TWCC_SUCCESS},
            {" fault=jam", TWCC_PAPERJAM},
            {" fault=double_feed", TWCC_PAPERDOUBLEFEED},
            {" fault=no_paper", TWCC_NOMEDIA}};
        const auto& [text, condition] = kFaults[int(m_script.fault)];
        detail += text;
        m_state = 6;
        return fail(condition);
    }
    // Applies only with the interface shown. After cancelAfter finished images it returns
    // TWRC_CANCEL, zeroes pending() and moves to state 7, so the application ends the transfer
    // with ENDXFER.
    if (m_showUi && m_script.user == User::CancelAfter && m_imagesDone == m_script.cancelAfter) {
        detail += " user=cancel";
        m_cancelled = true;
        m_state = 7;
        return TW_UINT16(TWRC_CANCEL);
    }
    return std::nullopt;
}

void Source::startPace() {
    // The clock starts at the first strip or transfer of each image and does not restart for later
    // strips.
    if (!m_image.paceStarted) {
        m_image.paceStarted = true;
        m_image.start = std::chrono::steady_clock::now();
    }
}

void Source::pace(std::uint64_t bytes, std::unique_lock<std::mutex>& lock) {
    Image& image = m_image;
    startPace();
    image.bytesSent += bytes;
    // A rate of zero or less means no waiting, though the bytes are still counted.
    if (m_script.rate <= 0) {
        return;
    }
    // The device's own pace: this many bytes cannot have left it any sooner.
    const auto due =
        image.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(double(image.bytesSent) / m_script.rate));
    m_context.changed.wait_until(lock, due, [this] { return m_context.shuttingDown; });
}

TW_UINT16 Source::memoryTransfer(TW_IMAGEMEMXFER& strip, std::unique_lock<std::mutex>& lock,
                                 std::string& detail) {
    // Memory transfers are allowed in states 6 and 7, and only while ICAP_XFERMECH is TWSX_MEMORY.
    if (!inState(6, 7)) {
        return sequenceError(DAT_IMAGEMEMXFER, MSG_GET);
    }
    if (m_caps.current(ICAP_XFERMECH, TWSX_NATIVE) != TWSX_MEMORY) {
        return sequenceError(DAT_IMAGEMEMXFER, MSG_GET);
    }
    prepareImage();
    Image& image = m_image;
    // Faults and the user's cancel are checked only at the first strip, while the state is still
    // 6.
    if (m_state == 6) {
        if (auto result = startOfTransfer(detail)) {
            return *result;
        }
    }
    detail += " length=" + std::to_string(strip.Memory.Length);
    // The bad buffer is refused before the buffer is even looked at.
    if (m_script.badBuffer == BadBuffer::Every ||
        (m_script.badBuffer == BadBuffer::First && !m_badBufferDone)) {
        m_badBufferDone = true;
        return fail(TWCC_BADVALUE);
    }
    // With TWMF_HANDLE set the buffer is looked up through Memory, otherwise the pointer is used
    // as given. The buffer must hold at least one whole row.
    const bool handle = strip.Memory.Flags & TWMF_HANDLE;
    auto* buffer = static_cast<std::uint8_t*>(handle ? m_context.memory.lock(strip.Memory.TheMem)
                                                     : strip.Memory.TheMem);
    if (!buffer || strip.Memory.Length < image.bytesPerRow || image.bytesPerRow == 0) {
        return fail(TWCC_BADVALUE);
    }
    // A strip holds as many whole rows as fit, capped by the rows left and by stripRows. 7444-byte
    // rows in a 65536-byte buffer give 8 rows. With partialStrips, a 3508-row image ends at row
    // 1754.
    const int lastRow = m_script.partialStrips ? image.geometry.height / 2 : image.geometry.height;
    int rows = int(std::min<std::uint64_t>(strip.Memory.Length / image.bytesPerRow,
                                           std::uint64_t(lastRow - image.rowsSent)));
    if (m_script.stripRows > 0) {
        rows = std::min(rows, m_script.stripRows);
    }
    startPace();
    const PictureRenderer picture(image.geometry);
    std::vector<std::uint8_t> inks(std::size_t(image.geometry.width));
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* target = buffer + std::size_t(r) * image.bytesPerRow;
        // Each row is zeroed first, so padding and any bits encodeRow leaves alone stay zero.
        std::memset(target, 0, image.bytesPerRow);
        picture.row(image.rowsSent + r, inks.data());
        encodeRow(inks.data(), image.geometry.width, image.pixelType, m_script.vanilla, target);
    }
    strip.Compression = TWCP_NONE;
    strip.BytesPerRow = image.bytesPerRow;
    strip.Columns = TW_UINT32(image.geometry.width);
    strip.Rows = TW_UINT32(rows);
    strip.XOffset = 0;
    strip.YOffset = TW_UINT32(image.rowsSent);
    strip.BytesWritten = TW_UINT32(rows) * image.bytesPerRow;
    image.rowsSent += rows;
    // State 7 holds from the first strip on. Strips return TWRC_SUCCESS until the last row is
    // reached, and then TWRC_XFERDONE.
    m_state = 7;
    pace(strip.BytesWritten, lock);
    if (image.rowsSent < lastRow) {
        return TWRC_SUCCESS;
    }
    image.done = true;
    detail += " image=" + std::to_string(m_nextImage + 1) +
              " sheet=" + std::to_string(image.geometry.sheet) +
              (image.geometry.back ? " side=back" : " side=front");
    return TWRC_XFERDONE;
}

TW_UINT16 Source::nativeTransfer(TW_HANDLE* handle, std::unique_lock<std::mutex>& lock,
                                 std::string& detail) {
    // Native transfers are allowed only from state 6, and only while ICAP_XFERMECH is TWSX_NATIVE.
    if (m_state != 6 || m_caps.current(ICAP_XFERMECH, TWSX_NATIVE) != TWSX_NATIVE) {
        return sequenceError(DAT_IMAGENATIVEXFER, MSG_GET);
    }
    prepareImage();
    if (auto result = startOfTransfer(detail)) {
        return *result;
    }
    Image& image = m_image;
    startPace();
    const std::vector<std::uint8_t> bytes = m_script.native == NativeFormat::Tiff
                                                ? tiffImage(image.geometry, image.pixelType)
                                                : dibImage(image.geometry, image.pixelType);
    // The simulated device time passes before the handle exists. The handle goes to the
    // application and stays counted by Memory until released.
    pace(bytes.size(), lock);
    *handle = m_context.memory.allocate(TW_UINT32(bytes.size()));
    std::memcpy(m_context.memory.lock(*handle), bytes.data(), bytes.size());
    image.done = true;
    image.rowsSent = image.geometry.height;
    m_state = 7;
    detail += " image=" + std::to_string(m_nextImage + 1) +
              " sheet=" + std::to_string(image.geometry.sheet) +
              (image.geometry.back ? " side=back" : " side=front");
    return TWRC_XFERDONE;
}

TW_UINT16 Source::fileTransfer(std::unique_lock<std::mutex>& lock, std::string& detail) {
    // File transfers are allowed only from state 6, with ICAP_XFERMECH set to TWSX_FILE.
    if (m_state != 6 || m_caps.current(ICAP_XFERMECH, TWSX_NATIVE) != TWSX_FILE) {
        return sequenceError(DAT_IMAGEFILEXFER, MSG_GET);
    }
    prepareImage();
    if (auto result = startOfTransfer(detail)) {
        return *result;
    }
    Image& image = m_image;
    startPace();
    // Writes BMP only when MSG_SET chose TWFF_BMP. Otherwise it writes TIFF, whatever the script's
    // NativeFormat says.
    const std::vector<std::uint8_t> bytes = m_fileFormat == TWFF_BMP
                                                ? bmpFile(image.geometry, image.pixelType)
                                                : tiffImage(image.geometry, image.pixelType);
    pace(bytes.size(), lock);
    std::ofstream file(m_fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // An empty name or a failed write gives TWCC_FILEWRITEERROR and leaves the state at 6 with the
    // image not done.
    if (m_fileName.empty() || !file) {
        return fail(TWCC_FILEWRITEERROR);
    }
    image.done = true;
    image.rowsSent = image.geometry.height;
    m_state = 7;
    detail += " file=" + journalText(m_fileName);
    return TWRC_XFERDONE;
}

} // namespace twainsim
