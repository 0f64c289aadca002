#pragma once

// A TIFF file held in memory for libtiff (TIFFClientOpen), so the benchmarks time
// coding and not the disk.

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace bench {

class MemoryTiff {
public:
    /// Opens the buffer with libtiff; `mode` as for TIFFOpen ("w", "r"). The buffer is
    /// kept (and reused) across opens; "w" empties it.
    TIFF* open(const char* mode);
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    static tsize_t read(thandle_t handle, tdata_t buffer, tsize_t size);
    static tsize_t write(thandle_t handle, tdata_t buffer, tsize_t size);
    static toff_t seek(thandle_t handle, toff_t offset, int whence);
    static int close(thandle_t);
    static toff_t size(thandle_t handle);
    static int map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void unmap(thandle_t, tdata_t, toff_t) {}

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

} // namespace bench
