/*
 * Backs libtiff's client I/O with a growable byte vector, so a TIFF can be written and read back
 * without touching disk. The object itself is the handle given to every callback, and the
 * callbacks share its bytes and position. open resets the position each time and empties the bytes
 * only for writing, so a write followed by a read sees what was written.
 */
#include "MemoryTiff.h"

#include <algorithm>
#include <cstring>

namespace bench {

TIFF* MemoryTiff::open(const char* mode) {
    if (mode[0] == 'w') {
        m_bytes.clear();
    }
    m_position = 0;
    return TIFFClientOpen("memory", mode, this, read, write, seek, close, size, map, unmap);
}

tsize_t MemoryTiff::read(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* self = static_cast<MemoryTiff*>(handle);
    // Reading at or past the end yields zero bytes instead of failing.
    const std::size_t available =
        self->m_position < self->m_bytes.size() ? self->m_bytes.size() - self->m_position : 0;
    const std::size_t count = std::min(available, static_cast<std::size_t>(size));
    std::memcpy(buffer, self->m_bytes.data() + self->m_position, count);
    self->m_position += count;
    return static_cast<tsize_t>(count);
}

tsize_t MemoryTiff::write(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* self = static_cast<MemoryTiff*>(handle);
    // Writing past the end grows the vector. A gap left by an earlier seek is filled with zero
    // bytes by resize.
    const std::size_t end = self->m_position + static_cast<std::size_t>(size);
    if (end > self->m_bytes.size()) {
        self->m_bytes.resize(end);
    }
    std::memcpy(self->m_bytes.data() + self->m_position, buffer, static_cast<std::size_t>(size));
    self->m_position = end;
    return size;
}

toff_t MemoryTiff::seek(thandle_t handle, toff_t offset, int whence) {
    auto* self = static_cast<MemoryTiff*>(handle);
    if (whence == SEEK_SET) {
        self->m_position = offset;
    } else if (whence == SEEK_CUR) {
        self->m_position += offset;
    } else {
        // Any other whence is treated as SEEK_END.
        self->m_position = self->m_bytes.size() + offset;
    }
    return self->m_position;
}

int MemoryTiff::close(thandle_t) {
    return 0;
}

toff_t MemoryTiff::size(thandle_t handle) {
    return static_cast<MemoryTiff*>(handle)->m_bytes.size();
}

} // namespace bench
