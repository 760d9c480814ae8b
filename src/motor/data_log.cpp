/*
 * Builds the request that configures the data-log stream and turns the stream's packets back into
 * converted values. A DataLogLayout is built from the configured signal ids and fixes the record
 * sizes; decode then walks a packet with these sizes, first only to check and count, then to
 * convert. The layout must come from the same signal list, in the same order, as the configuration
 * the drive was given, because the packet carries no ids that decode could check.
 */
#include "motor/data_log.h"

namespace rovanta {

std::string regId2String(int id) {
    const DriveSignal* signal = findDriveSignal(id);
    return signal && signal->recorded ? std::string(signal->name) : std::string();
}

Bytes dataLogConfigPayload(const Bytes& cfg16, const Bytes& cfg32, int mark) {
    ByteWriter w;
    // Each id takes two bytes, so the counts are half the byte lengths: 6 bytes in cfg16 announce
    // 3 signals.
    w.u8(254).u8(7).u8(7).u8(static_cast<std::uint32_t>(cfg16.size() / 2));
    w.u8(15).u8(static_cast<std::uint32_t>(cfg32.size() / 2));
    w.bytes(cfg16).bytes(cfg32);
    w.u8(static_cast<std::uint32_t>(mark));
    return w.take();
}

DataLogLayout::DataLogLayout(const std::vector<int>& signalIds) {
    for (int id : signalIds) {
        // The stream carries 16-bit signals in every record and 32-bit ones in every sixteenth;
        // signals of other widths are configured but never sent.
        if (registerType(id) == reg::kU16) {
            _signals16.push_back({id, signalKind(id)});
        } else if (registerType(id) == reg::kU32) {
            _signals32.push_back({id, signalKind(id)});
        }
    }
    _size16 = 2 * _signals16.size();
    _size32 = 4 * _signals32.size();
}

std::optional<std::size_t> DataLogLayout::column(int id) const {
    for (std::size_t i = 0; i < _signals16.size(); ++i)
        if (_signals16[i].id == id)
            return i;
    // 32-bit signals are numbered after the 16-bit ones: with two 16-bit signals the first 32-bit
    // one is column 2.
    for (std::size_t i = 0; i < _signals32.size(); ++i)
        if (_signals32[i].id == id)
            return _signals16.size() + i;
    return std::nullopt;
}

bool DataLogLayout::decode(ByteView data, const ConversionFactors& factors, DataLogRecords& out,
                           double& outputPosition, std::string& error) const {
    out.clear();
    const std::size_t n = data.size();
    if (n == 0)
        return true;
    // Without this check the loop below would never end, since every record would have size 0. An
    // empty packet has already succeeded above, whatever the layout.
    if (readsNothing()) {
        error = "no configured signal is carried by the stream, " + std::to_string(n) +
                " bytes left undecoded";
        return false;
    }
    // Split the packet into records first, so that a packet cut short delivers nothing.
    std::size_t count = 0;
    // Two 16-bit signals and one 32-bit signal give fifteen records of 4 bytes and a sixteenth of
    // 8, 68 bytes in all; a packet of 66 fails at record 16 with 6 bytes left. With 32-bit signals
    // only, the first fifteen records take no bytes and come out empty.
    for (std::size_t offset = 0; offset < n; ++count) {
        std::size_t size = recordSize(count);
        if (n - offset < size) {
            error = "record " + std::to_string(count + 1) + " needs " + std::to_string(size) +
                    " bytes, only " + std::to_string(n - offset) + " left (" + std::to_string(n) +
                    " bytes in all)";
            return false;
        }
        offset += size;
    }

    out.reserve(count);
    const std::uint8_t* p = data.data();
    for (std::size_t index = 0; index < count; ++index) {
        // Must agree with recordSize: the reads through p below have no bounds check and rely on
        // the split above.
        const bool with32 = index % 16 == 15;
        DataLogRecord& record = out.emplace_back();
        record.reserve(with32 ? _signals16.size() + _signals32.size() : _signals16.size());
        for (const Signal& s : _signals16) {
            // Low byte first; the cast restores the sign, so FF FF becomes -1.
            auto raw = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            p += 2;
            record.push_back(convertRaw(s.kind, raw, factors));
            // Later positions overwrite earlier ones, and a 32-bit position in the same record
            // overwrites a 16-bit one. Without a position signal the caller's value stays as it
            // was.
            if (s.kind == SignalKind::position)
                outputPosition = std::get<double>(record.back());
        }
        if (!with32)
            continue;
        for (const Signal& s : _signals32) {
            // Widened to unsigned before shifting, so that a top byte of 0x80 or more does not
            // shift into the sign bit of an int.
            auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                                 (static_cast<std::uint32_t>(p[1]) << 8) |
                                                 (static_cast<std::uint32_t>(p[2]) << 16) |
                                                 (static_cast<std::uint32_t>(p[3]) << 24));
            p += 4;
            record.push_back(convertRaw(s.kind, raw, factors));
            if (s.kind == SignalKind::position)
                outputPosition = std::get<double>(record.back());
        }
    }
    return true;
}

}  // namespace rovanta
