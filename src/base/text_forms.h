#pragma once

// The text forms every file, preference and log line uses for numbers, lists, time stamps and
// durations, so that one value always prints the same way wherever it goes.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"

namespace rovanta {

// Shortest decimal text that reads back as the same double; ".0" for integral values; exponent form
// below 1e-6 and from 1e21 in magnitude ("2e-7", "1.5e-7", "1e+21"); "NaN", "Infinity",
// "-Infinity"; zero prints "0.0" (negative zero "-0.0").
std::string formatReal(double value);
// The same text written into a buffer of at least kRealTextMost chars (no allocation); returns the
// end of the text. appendReal adds it to `out`.
inline constexpr std::size_t kRealTextMost = 32;
char* writeReal(char* at, double value);
void appendReal(std::string& out, double value);
// The texts writeReal makes, remembered by the double's exact bits. A recording's values are
// readings of a few hundred counts times a conversion factor, so the same doubles come back row
// after row, and copying their text is far cheaper than finding the shortest digits again.
// Direct-mapped: a value whose slot holds another is written afresh and takes the slot over. Texts
// longer than a slot holds (only some values below 1e-5 with seventeen digits) are always written
// afresh. One cache per thread: nothing in it is guarded.
class RealTextCache {
public:
    // 8192 slots of 32 bytes, 256 KB: a stream of two phase currents of a few thousand counts, an
    // angle sweeping the turn and the slower signals finds 94 values in 100 here; half as many
    // slots find 88 in 100 and take half as long again per row.
    static constexpr int kSlotBits = 13;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

    RealTextCache();
    // As writeReal: the same bytes into a buffer of at least kRealTextMost chars; returns the end.
    char* write(char* at, double value) {
        const std::uint64_t key = keyOf(value);
        Slot& slot = _slots[slotOf(key)];
        if (slot.key == key) {
            ++_hits;
            std::memcpy(at, slot.text, sizeof slot.text);
            return at + slot.length;
        }
        return _miss(at, value, key, slot);
    }
    // The slot a value takes.
    [[nodiscard]] static std::size_t slotOf(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }
    [[nodiscard]] static std::uint64_t keyOf(double value) {
        std::uint64_t key;
        std::memcpy(&key, &value, sizeof key);
        return key;
    }
    // Values found in the cache and values written afresh since it was made.
    [[nodiscard]] std::uint64_t hits() const { return _hits; }
    [[nodiscard]] std::uint64_t misses() const { return _misses; }

private:
    struct Slot {
        std::uint64_t key;
        std::uint8_t length;
        char text[23];
    };
    static_assert(sizeof(Slot) == 32 && sizeof Slot::text <= kRealTextMost);
    char* _miss(char* at, double value, std::uint64_t key, Slot& slot);

    std::unique_ptr<Slot[]> _slots;
    std::uint64_t _hits = 0, _misses = 0;
};

inline std::string formatInt(long long value) {
    return std::to_string(value);
}

// [1, 2, 255]: byte values in decimal.
std::string formatBytes(ByteView bytes);

// "[a, b]" from already formatted items.
std::string formatList(const std::vector<std::string>& items);
// "{k: v, k2: v2}" from already formatted pairs, in the given order.
std::string formatMap(const std::vector<std::pair<std::string, std::string>>& entries);

// A piece of a file's text as a message quotes it (a log line, a toast, a terminal): at most
// `mostBytes` bytes of it, cut on a character boundary and then ended by "...", with every byte a
// screen or terminal would act on rather than show written as \xNN: the control bytes (below 0x20
// and 0x7F), the C1 controls (U+0080 to U+009F) and bytes that are not UTF-8. A backslash is
// written as \\, so the quote reads back unambiguously. No quotation marks are added.
std::string quotedFileText(std::string_view text, std::size_t mostBytes);

// Local ISO-8601 time stamp with milliseconds and, unless zero, microseconds; no zone suffix:
// 2024-03-05T09:07:02.041337 or 2024-03-05T09:07:02.041. `wallMicros` is microseconds since the
// Unix epoch (EventLoop::wallClock()).
std::string formatTimestamp(Micros wallMicros);

// A duration as H:MM:SS.ffffff, e.g. 0:00:02.000000; negative durations get a leading "-".
std::string formatDuration(Micros duration);

// The product folder under the documents folder: documents + separator + "Rovanta", where the
// separator is a backslash when the documents path holds one, "/" otherwise.
char pathSeparatorFor(std::string_view documentsFolder);
std::string productFolder(std::string_view documentsFolder);
// Joins path parts with the separator of `documentsFolder`.
std::string joinPath(std::string_view documentsFolder, const std::vector<std::string>& parts);
// A time stamp fit for a file name under `documentsFolder`: every ":" becomes "." when that path
// uses backslashes.
std::string timestampForFileName(std::string_view documentsFolder, Micros wallMicros);

}  // namespace rovanta
