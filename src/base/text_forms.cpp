/*
 * Turns reals, lists, maps, times, durations, paths and raw file contents into text. writeReal is
 * the base for reals: appendReal, formatReal and the cache's miss path call it, each with a buffer
 * to write into. formatTimestamp is the base for timestampForFileName, which adapts the stamp to
 * the separator that pathSeparatorFor finds in the folder. State is kept in RealTextCache alone,
 * whose slots pair a number's key with its finished text; timestamps also depend on the process's
 * time zone.
 */
#include "base/text_forms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace rovanta {

namespace {

// The length of the UTF-8 sequence starting at text[at] that a terminal would show as a character
// of its own, or 0 for a byte to escape: a malformed, overlong or surrogate sequence, a C1
// control.
std::size_t shownSequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    // The ranges leave out 0xC0 and 0xC1, which could only begin overlong forms of ASCII, and 0xF5
    // upwards, which would pass 0x10FFFF. Those and stray continuation bytes end in the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte does not rule these out: E0 80 80 decodes to 0, ED A0 80 to 0xD800 and C2 85
    // to 0x85. Two-byte forms need no overlong test, as their leads start at 0xC2.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool c1 = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || c1 || code > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace

// The limit counts bytes of the input, not of the result: an escaped byte takes four characters,
// and the closing "..." comes on top.
std::string quotedFileText(std::string_view text, std::size_t mostBytes) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        if (c >= 0x80)
            length = shownSequenceAt(text, at);
        // Never a part of a character: the cut comes before one that does not fit whole.
        if (at + std::max<std::size_t>(length, 1) > mostBytes)
            break;
        // Doubled, so that a backslash and "x1b" standing in the text can be told from an escaped
        // byte 0x1b.
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || length == 0) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            // Only the lead byte of a bad sequence is used up and the next byte is judged afresh:
            // E2 41 becomes \xe2 followed by A.
            length = 1;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    if (at < text.size())
        out += "...";
    return out;
}

// Returns the position after the last character and writes no terminating zero, so callers must
// take the length from the returned pointer. NaN, the infinities and zero are settled first,
// because the digit work below needs a finite magnitude above zero.
char* writeReal(char* at, double value) {
    const auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    if (std::isnan(value)) {
        put("NaN");
        return at;
    }
    if (std::isinf(value)) {
        put(value < 0 ? "-Infinity" : "Infinity");
        return at;
    }
    if (value == 0) {
        // Negative zero compares equal to 0, so only its sign bit tells it apart.
        put(std::signbit(value) ? "-0.0" : "0.0");
        return at;
    }
    if (value < 0)
        *at++ = '-';
    const double magnitude = std::fabs(value);

    // Shortest round-trip digits and their decimal exponent, from the scientific form d.ddde±xx.
    char sci[32];
    // 123.45 comes back as 1.2345e+02, which the steps below split into the digits 12345 and the
    // exponent 2. A double needs at most 17 digits to round-trip, so they fit.
    const char* const sciEnd =
        std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific).ptr;
    char digits[24];
    std::size_t count = 0;
    const char* p = sci;
    digits[count++] = *p++;
    if (*p == '.') {
        for (++p; *p != 'e'; ++p) digits[count++] = *p;
    }
    ++p;  // 'e'
    const bool negativeExponent = *p++ == '-';
    int exponent = 0;
    for (; p < sciEnd; ++p) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent)
        exponent = -exponent;

    // Outside this range the text stays scientific, with no padding in the exponent and no ".0"
    // after a single digit: 1e21 gives 1e+21 and 0.00000015 gives 1.5e-7.
    if (magnitude < 1e-6 || magnitude >= 1e21) {
        *at++ = digits[0];
        if (count > 1) {
            *at++ = '.';
            put({digits + 1, count - 1});
        }
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        return std::to_chars(at, at + 8, exponent < 0 ? -exponent : exponent).ptr;
    }
    // Fixed form: the point goes after digit number exponent + 1.
    const int pointAt = exponent + 1;
    // Three places for the point: 0.00012 has pointAt -3 and gets three zeros after "0."; 1500 has
    // digits 15 and pointAt 4, so two zeros and ".0" follow; 123.45 has pointAt 3 and is split
    // after 123.
    if (pointAt <= 0) {
        put("0.");
        std::memset(at, '0', static_cast<std::size_t>(-pointAt));
        at += -pointAt;
        put({digits, count});
    } else if (static_cast<std::size_t>(pointAt) >= count) {
        put({digits, count});
        std::memset(at, '0', static_cast<std::size_t>(pointAt) - count);
        at += static_cast<std::size_t>(pointAt) - count;
        put(".0");
    } else {
        const auto whole = static_cast<std::size_t>(pointAt);
        put({digits, whole});
        *at++ = '.';
        put({digits + whole, count - whole});
    }
    return at;
}

RealTextCache::RealTextCache() : _slots(std::make_unique<Slot[]>(kSlots)) {
    // Every slot starts out holding zero's text, so a slot never answers with a text that is not
    // its key's.
    for (std::size_t i = 0; i < kSlots; ++i) {
        _slots[i].key = keyOf(0.0);
        _slots[i].length =
            static_cast<std::uint8_t>(writeReal(_slots[i].text, 0.0) - _slots[i].text);
    }
}

// Formats straight into the caller's buffer, then copies the text into the slot, replacing what it
// held. A text too long for the slot leaves the old key and text together, so they still match.
char* RealTextCache::_miss(char* at, double value, std::uint64_t key, Slot& slot) {
    ++_misses;
    char* const end = writeReal(at, value);
    const auto length = static_cast<std::size_t>(end - at);
    if (length <= sizeof slot.text) {
        slot.key = key;
        slot.length = static_cast<std::uint8_t>(length);
        std::memcpy(slot.text, at, length);
    }
    return end;
}

void appendReal(std::string& out, double value) {
    char text[kRealTextMost];
    out.append(text, writeReal(text, value));
}

std::string formatReal(double value) {
    char text[kRealTextMost];
    return std::string(text, writeReal(text, value));
}

// Bytes print as decimal numbers, such as [1, 255]; an empty view gives [].
std::string formatBytes(ByteView bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ", ";
        out += std::to_string(bytes[i]);
    }
    out += "]";
    return out;
}

// Items go in as they are, without quotes or escapes.
std::string formatList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        out += items[i];
    }
    out += "]";
    return out;
}

// Entries keep the order of the vector, as in {b: 2, a: 1}, and repeated keys are all printed.
std::string formatMap(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += ", ";
        out += entries[i].first + ": " + entries[i].second;
    }
    out += "}";
    return out;
}

namespace {
// Rounds down, where C++ division rounds towards zero. For -1 by 1000000 the quotient 0 becomes
// -1, so a time just before the epoch gets a fraction of 999999 and not a negative one.
Micros floorDiv(Micros a, Micros b) {
    Micros q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
}  // namespace

std::string formatTimestamp(Micros wallMicros) {
    Micros seconds = floorDiv(wallMicros, kSeconds);
    Micros fraction = wallMicros - seconds * kSeconds;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) {
        // Out of the calendar's range: print the epoch rather than a half-filled date.
        t = 0;
        fraction = 0;
        gmtime_r(&t, &local);
    }
    long long year = static_cast<long long>(local.tm_year) + 1900;
    char yearText[16];
    // The sign is written apart from the digits because the width in %04lld would count it: year
    // -5 gives -0005. Years beyond four digits get six and an explicit sign, as in +012345.
    if (year >= -9999 && year <= 9999) {
        std::snprintf(yearText, sizeof yearText, "%s%04lld", year < 0 ? "-" : "",
                      year < 0 ? -year : year);
    } else {
        std::snprintf(yearText, sizeof yearText, "%s%06lld", year < 0 ? "-" : "+",
                      year < 0 ? -year : year);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-%02d-%02dT%02d:%02d:%02d.%03lld", yearText, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(fraction / 1000));
    std::string out = buf;
    // Microseconds are added only when there are some: a fraction of 250000 prints .250, and
    // 250001 prints .250001.
    if (fraction % 1000 != 0) {
        std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(fraction % 1000));
        out += buf;
    }
    return out;
}

std::string formatDuration(Micros duration) {
    std::string sign = duration < 0 ? "-" : "";
    // Negated in unsigned arithmetic, so the most negative duration prints too.
    unsigned long long d = static_cast<unsigned long long>(duration);
    if (duration < 0)
        d = 0ULL - d;
    unsigned long long micros = d % 1000000ULL;
    unsigned long long totalSeconds = d / 1000000ULL;
    char buf[64];
    // Hours are neither padded nor wrapped into days: 3661500000 prints 1:01:01.500000, and 100
    // hours print as 100:00:00.000000.
    std::snprintf(buf, sizeof buf, "%s%llu:%02llu:%02llu.%06llu", sign.c_str(), totalSeconds / 3600,
                  (totalSeconds / 60) % 60, totalSeconds % 60, micros);
    return buf;
}

// A single backslash anywhere selects the Windows form; a folder without one, an empty one
// included, gets '/'.
char pathSeparatorFor(std::string_view documentsFolder) {
    return documentsFolder.find('\\') != std::string_view::npos ? '\\' : '/';
}

std::string productFolder(std::string_view documentsFolder) {
    return joinPath(documentsFolder, {"Rovanta"});
}

// A separator goes before every part, so pass the folder without one at its end: "docs" with "a"
// and "b" gives docs/a/b.
std::string joinPath(std::string_view documentsFolder, const std::vector<std::string>& parts) {
    std::string out(documentsFolder);
    char sep = pathSeparatorFor(documentsFolder);
    for (const auto& p : parts) {
        out += sep;
        out += p;
    }
    return out;
}

std::string timestampForFileName(std::string_view documentsFolder, Micros wallMicros) {
    std::string stamp = formatTimestamp(wallMicros);
    if (pathSeparatorFor(documentsFolder) == '\\') {
        for (char& c : stamp)
            if (c == ':')
                c = '.';
    }
    return stamp;
}

}  // namespace rovanta
