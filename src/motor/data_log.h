#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/number.h"
#include "link/protocol_vocabulary.h"
#include "motor/conversions.h"

namespace rovanta {

// One decoded sample: the converted 16-bit signals in configuration order, and on every sixteenth
// record of a packet the 32-bit signals after them.
using DataLogRecord = std::vector<Number>;
using DataLogRecords = std::vector<DataLogRecord>;

// The CSV column name of a data-log signal ("IA", "Position", ...); "" for an unknown id.
std::string regId2String(int id);

// The value type of a register id (bits 3 to 5), a reg::ValueType.
[[nodiscard]] constexpr int registerType(int id) {
    return reg::typeOf(id);
}

// The configuration payload: 254 7 7, the count of 16-bit signals, 15, the count of the others,
// their id pairs, and the low byte of `mark`.
Bytes dataLogConfigPayload(const Bytes& cfg16, const Bytes& cfg32, int mark);

// How the record bytes of one packet are laid out for a signal list: which 16-bit signals come in
// every record and which 32-bit ones in every sixteenth, with their conversions.
class DataLogLayout {
public:
    DataLogLayout() = default;
    explicit DataLogLayout(const std::vector<int>& signalIds);

    // Bytes of the record with this index within its packet (0-based).
    [[nodiscard]] std::size_t recordSize(std::size_t index) const {
        return (index % 16 == 15) ? _size16 + _size32 : _size16;
    }
    // True when no configured signal is read from the stream (only 8-bit or text signals), so the
    // record bytes cannot be split into records.
    [[nodiscard]] bool readsNothing() const { return _size16 == 0 && _size32 == 0; }
    // Where the value of signal `id` (motor bits clear) sits in a decoded record: the 16-bit
    // signals first, then the 32-bit ones, which only every sixteenth record holds; nothing for a
    // signal the stream does not carry.
    [[nodiscard]] std::optional<std::size_t> column(int id) const;

    // Decodes the records of one packet into `out` (cleared first). The whole packet is checked
    // before anything is decoded: when its bytes do not split into whole records, `out` stays
    // empty, `error` describes the fault and the result is false. `outputPosition` receives the
    // last position of the packet. Allocates one block per record delivered, and the list once when
    // it must grow.
    bool decode(ByteView data, const ConversionFactors& factors, DataLogRecords& out,
                double& outputPosition, std::string& error) const;

private:
    struct Signal {
        int id;
        SignalKind kind;
    };
    std::vector<Signal> _signals16;
    std::vector<Signal> _signals32;
    std::size_t _size16 = 0;
    std::size_t _size32 = 0;
};

}  // namespace rovanta
