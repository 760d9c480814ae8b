// Feeds arbitrary record bytes to the data-log decoder under a signal list the input chooses: a
// packet whose bytes do not split into whole records is refused with a reason and no records; one
// that does gives records that use up its bytes exactly, each as long as its place says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/register_ids.h"
#include "motor/data_log.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The signals a configuration may name: the 16-bit ones of the stream, a 32-bit one and an id
// the table lacks.
constexpr int kIds[] = {rovanta::reg::kIA,       rovanta::reg::kIB,
                        rovanta::reg::kIQ,       rovanta::reg::kIQRef,
                        rovanta::reg::kID,       rovanta::reg::kIDRef,
                        rovanta::reg::kElAngle,  rovanta::reg::kElSpeed,
                        rovanta::reg::kPosition, 0x7FC0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first two bytes pick the signals, one bit a signal, in the order of the list.
    std::vector<int> ids;
    const std::size_t picks = std::min<std::size_t>(size, 2);
    for (std::size_t b = 0; b < picks; ++b)
        for (int bit = 0; bit < 8; ++bit)
            if (data[b] & (1 << bit))
                ids.push_back(kIds[(b * 8 + static_cast<std::size_t>(bit)) % std::size(kIds)]);
    const rovanta::DataLogLayout layout(ids);
    const rovanta::ByteView bytes(data + picks, size - picks);

    rovanta::DataLogRecords records;
    double position = 0;
    std::string error;
    const bool ok = layout.decode(bytes, rovanta::ConversionFactors{}, records, position, error);
    check(ok == error.empty());
    if (!ok) {
        check(records.empty());
        return 0;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        at += layout.recordSize(i);
        check(at <= bytes.size());
    }
    check(at == bytes.size());
    return 0;
}
