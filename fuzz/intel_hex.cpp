// Feeds arbitrary text to the Intel-HEX loader: it must refuse or place, never crash, and an image
// it accepts must respect its own bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = rovanta::parseIntelHex(text);
    if (result.error == rovanta::IntelHexError::none) {
        if (result.image.data.empty() ||
            result.image.data.size() > rovanta::kMaxFirmwareImageSpan ||
            result.image.base < rovanta::kFlashBase ||
            result.image.base + static_cast<std::uint64_t>(result.image.data.size()) >
                0x1'0000'0000ULL)
            std::abort();
    }
    (void)rovanta::intelHexErrorText(result);
    return 0;
}
