// libFuzzer target for the frame assembly of the scanner layer: random device
// parameters and data chunks go through the SANE page reader (the driver host's side),
// and the bands it gives through the memory-bitmap decoder (the program's side), as a
// transfer runs them.
//
// Input: one byte with the number of frames (1..3), then per frame 17 bytes of
// parameters (format, last frame, depth, and bytes per line, pixels per line, lines as
// little-endian 32-bit numbers), then reads: a selector byte (0..239: a chunk of the
// length in the next two bytes, its bytes following; 240: end of the frame; 241: a read
// that brings nothing; 242 and up: a SANE failure status), until the input ends (end of
// the frame).

#include "platform/sane/internal/PageReader.h"
#include "scan/MemoryBitmap.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

/// Decoded pages stay small while fuzzing; the reader refuses larger parameters.
constexpr std::int64_t kFuzzPageLimit = std::int64_t(16) << 20;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::uint8_t byte() { return empty() ? 0 : m_data[m_at++]; }
    std::int32_t word() {
        std::uint8_t bytes[4] = {byte(), byte(), byte(), byte()};
        return qFromLittleEndian<std::int32_t>(bytes);
    }
    std::size_t take(std::uint8_t* out, std::size_t wanted) {
        const std::size_t n = std::min(wanted, m_size - std::min(m_at, m_size));
        std::memcpy(out, m_data + m_at, n);
        m_at += n;
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

/// A device whose parameters and reads come from the fuzzer's bytes.
class FuzzDevice : public wia::internal::SaneHandle {
public:
    explicit FuzzDevice(Input& input) : m_input(input) {
        const int frames = 1 + m_input.byte() % 3;
        for (int i = 0; i < frames; ++i) {
            SANE_Parameters p{};
            p.format = SANE_Frame(m_input.byte() % 6);
            p.last_frame = m_input.byte() & 1;
            p.depth = m_input.byte();
            p.bytes_per_line = m_input.word();
            p.pixels_per_line = m_input.word();
            p.lines = m_input.word();
            m_frames.push_back(p);
        }
    }
    const SANE_Option_Descriptor* optionDescriptor(SANE_Int) override { return nullptr; }
    SANE_Status controlOption(SANE_Int, SANE_Action, void*, SANE_Int*) override {
        return SANE_STATUS_UNSUPPORTED;
    }
    SANE_Status start() override {
        if (m_frame + 1 >= int(m_frames.size())) {
            return SANE_STATUS_NO_DOCS;
        }
        ++m_frame;
        return SANE_STATUS_GOOD;
    }
    SANE_Status parameters(SANE_Parameters* params) override {
        *params = m_frames[size_t(m_frame)];
        return SANE_STATUS_GOOD;
    }
    SANE_Status read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override {
        *length = 0;
        if (m_input.empty()) {
            return SANE_STATUS_EOF;
        }
        const std::uint8_t selector = m_input.byte();
        if (selector == 240) {
            return SANE_STATUS_EOF;
        }
        if (selector == 241) {
            return SANE_STATUS_GOOD;
        }
        if (selector > 241) {
            return SANE_Status(1 + selector % 11);
        }
        const int wanted = (m_input.byte() | (m_input.byte() << 8)) % (maxLength + 1);
        *length = SANE_Int(m_input.take(data, std::size_t(wanted)));
        return SANE_STATUS_GOOD;
    }
    void cancel() override {}

private:
    Input& m_input;
    std::vector<SANE_Parameters> m_frames;
    int m_frame = 0;
};

/// Decodes the bands as the program's page collector does.
class Decoder : public wia::DataCallback {
public:
    bool BandedDataCallback(wia::CallbackMessage message, int, std::int64_t, const char* data,
                            std::int64_t length) override {
        if (message == wia::CallbackMessage::Data) {
            m_decoder.append(data, length);
        }
        return true;
    }
    void finish() {
        const scan::DecodedPage page = m_decoder.finish();
        // Touch every row the way a writer would.
        volatile std::uint8_t sink = 0;
        for (int y = 0; y < page.image.height(); ++y) {
            sink = sink ^ page.image.constScanLine(y)[page.image.bytesPerLine() - 1];
        }
    }

private:
    scan::MemoryBitmapDecoder m_decoder{false};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    FuzzDevice device(input);
    Decoder decoder;
    wia::internal::PageReader::Settings settings;
    settings.format = wia::format::kMemoryBmp;
    settings.bandSize = 4096;
    settings.xDpi = 300;
    settings.yDpi = 300;
    settings.maxPageBytes = kFuzzPageLimit;
    settings.stallLimit = std::chrono::milliseconds(0); // a read without data ends it
    wia::internal::PageReader reader(device, decoder, settings);
    reader.read();
    decoder.finish();
    return 0;
}
