/*
 * Builds the quoted string in one pass over the bytes; each goes out as an escape or unchanged.
 */
#include "base/json_text.h"

#include <cstdio>

namespace rovanta {

std::string jsonString(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative, pass
    // the test against 0x20 and be escaped.
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace rovanta
