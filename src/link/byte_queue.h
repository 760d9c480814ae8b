#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace rovanta {

// A growable byte buffer consumed from the front in amortised constant time: consumed bytes are
// skipped by an offset and the storage is compacted only when the skipped part outweighs the rest.
class ByteQueue {
public:
    void append(ByteView bytes) { _data.insert(_data.end(), bytes.begin(), bytes.end()); }
    [[nodiscard]] std::size_t size() const { return _data.size() - _head; }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] ByteView view() const { return ByteView(_data).subspan(_head); }
    [[nodiscard]] std::uint8_t operator[](std::size_t i) const { return _data[_head + i]; }
    void consume(std::size_t n) {
        _head += n < size() ? n : size();
        if (_head == _data.size()) {
            _data.clear();
            _head = 0;
        } else if (_head >= 4096 && _head * 2 >= _data.size()) {
            _data.erase(_data.begin(), _data.begin() + static_cast<std::ptrdiff_t>(_head));
            _head = 0;
        }
    }
    void clear() {
        _data.clear();
        _head = 0;
    }

private:
    Bytes _data;
    std::size_t _head = 0;
};

}  // namespace rovanta
