#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace output {

/// Where an encoder puts its bytes. Encoders call `write` with whole bytes only, in
/// stream order; a call never keeps the pointer. `write` may throw (a full disk, a
/// closed file); the encoder's state is then unusable and must be discarded.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const std::uint8_t* data, std::size_t size) = 0;
};

/// Appends everything to a byte vector owned by the caller.
class VectorSink final : public ByteSink {
public:
    explicit VectorSink(std::vector<std::uint8_t>& target) : m_target(target) {}
    void write(const std::uint8_t* data, std::size_t size) override {
        m_target.insert(m_target.end(), data, data + size);
    }

private:
    std::vector<std::uint8_t>& m_target;
};

/// Hands every block to a callback, e.g. to stream into a file.
class CallbackSink final : public ByteSink {
public:
    using Callback = std::function<void(const std::uint8_t* data, std::size_t size)>;
    explicit CallbackSink(Callback callback) : m_callback(std::move(callback)) {}
    void write(const std::uint8_t* data, std::size_t size) override { m_callback(data, size); }

private:
    Callback m_callback;
};

} // namespace output
