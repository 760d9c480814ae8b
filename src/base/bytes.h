/*
 * Turns byte lists into numbers and back, using shifts so that the order of the bytes does not
 * hang on the machine's own. ByteReader walks bytes it does not own, which must outlive it and the
 * views its take() returns; its reads all go through need(), which checks the end and remembers a
 * failure. ByteWriter owns its list, builds wider values from u8() and returns itself so that
 * calls can be chained.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace rovanta {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Bounds-checked reading of a byte list. Every read returns nothing once the bytes run out, and
// the reader stays exhausted, so a short reply stops decoding at the first missing byte.
class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : _bytes(bytes) {}

    [[nodiscard]] std::size_t remaining() const { return _failed ? 0 : _bytes.size() - _pos; }
    [[nodiscard]] std::size_t position() const { return _pos; }
    [[nodiscard]] bool failed() const { return _failed; }

    std::optional<std::uint8_t> u8() {
        if (!need(1))
            return std::nullopt;
        return _bytes[_pos++];
    }
    std::optional<std::uint16_t> u16le() {
        if (!need(2))
            return std::nullopt;
        // Low byte first: 34 12 gives 0x1234.
        auto v = static_cast<std::uint16_t>(_bytes[_pos] | (_bytes[_pos + 1] << 8));
        _pos += 2;
        return v;
    }
    std::optional<std::int16_t> i16le() {
        auto v = u16le();
        if (!v)
            return std::nullopt;
        // The same 16 bits read as two's complement: 0xFFFF gives -1.
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::uint32_t> u32le() {
        if (!need(4))
            return std::nullopt;
        std::uint32_t v = 0;
        // Starts from the last byte, which is the highest, so 78 56 34 12 gives 0x12345678.
        for (int i = 3; i >= 0; --i) v = (v << 8) | _bytes[_pos + static_cast<std::size_t>(i)];
        _pos += 4;
        return v;
    }
    std::optional<std::int32_t> i32le() {
        auto v = u32le();
        if (!v)
            return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    std::optional<float> f32le() {
        auto v = u32le();
        if (!v)
            return std::nullopt;
        float f;
        std::uint32_t raw = *v;
        // Copies the bits rather than converting the number: 0x3F800000 becomes 1.0, not
        // 1065353216.0.
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    // The next n bytes, or nothing when fewer remain.
    std::optional<ByteView> take(std::size_t n) {
        if (!need(n))
            return std::nullopt;
        auto v = _bytes.subspan(_pos, n);
        _pos += n;
        return v;
    }

private:
    bool need(std::size_t n) {
        // Subtracting keeps a huge n from wrapping round, as _pos + n could; _pos never passes the
        // size. A failure is final: with 3 bytes left u32le() fails, and so does a u8() after it.
        if (_failed || _bytes.size() - _pos < n) {
            _failed = true;
            return false;
        }
        return true;
    }
    ByteView _bytes;
    std::size_t _pos = 0;
    bool _failed = false;
};

// Appends little- and big-endian values to a byte list.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes initial) : _bytes(std::move(initial)) {}

    ByteWriter& u8(std::uint32_t v) {
        // Keeps the low 8 bits only, which lets the wider writers pass shifted values unmasked.
        _bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        return *this;
    }
    // 0x1234 is appended as 34 12, and by u16be() as 12 34; bits above the low 16 are dropped.
    ByteWriter& u16le(std::uint32_t v) { return u8(v).u8(v >> 8); }
    ByteWriter& u16be(std::uint32_t v) { return u8(v >> 8).u8(v); }
    ByteWriter& u32le(std::uint32_t v) { return u8(v).u8(v >> 8).u8(v >> 16).u8(v >> 24); }
    ByteWriter& u32be(std::uint32_t v) { return u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); }
    ByteWriter& f32le(float f) {
        std::uint32_t raw;
        std::memcpy(&raw, &f, sizeof raw);
        return u32le(raw);
    }
    ByteWriter& bytes(ByteView v) {
        _bytes.insert(_bytes.end(), v.begin(), v.end());
        return *this;
    }

    [[nodiscard]] const Bytes& view() const { return _bytes; }
    // Moves the list out instead of copying it, so call it last: view() no longer holds what was
    // written.
    [[nodiscard]] Bytes take() { return std::move(_bytes); }

private:
    Bytes _bytes;
};

}  // namespace rovanta
