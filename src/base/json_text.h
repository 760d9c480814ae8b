#pragma once

#include <string>

namespace rovanta {

// A JSON string in its quotes: the quote and the backslash escaped, \n \r \t by their short
// escapes, the other control characters below 0x20 as \u00XX. Every other byte passes unchanged,
// so UTF-8 stays as it is; a byte sequence that is not UTF-8 is copied as it stands, not mended.
[[nodiscard]] std::string jsonString(const std::string& text);

}  // namespace rovanta
