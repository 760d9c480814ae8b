// Feeds arbitrary text to the debug log's line parser: it must refuse or split, never crash, and a
// split must hand back a known tag and a time stamp and message taken from the line itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/debug_logger.h"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    rovanta::LogRecord record;
    if (rovanta::DebugLogger::parseLine(line, record)) {
        const std::string_view level = record.level;
        require(level == "V" || level == "D" || level == "I" || level == "W" || level == "E" ||
                level == "WTF");
        require(line.find(record.timestamp) != std::string_view::npos);
        require(line.find(record.msg) != std::string_view::npos);
        require(record.msg.empty() || (record.msg.front() != ' ' && record.msg.front() != '\t'));
        require(record.msg.find('\n') == std::string::npos);
    }
    // The formatter's own line for the same text parses whenever the text holds no line break.
    const std::string formatted =
        rovanta::DebugLogger::formatLine(rovanta::LogLevel::debug, line, 1'709'629'622'041'337);
    if (line.find_first_of("\r\n") == std::string_view::npos && formatted.size() <= 4000) {
        require(rovanta::DebugLogger::parseLine(formatted, record));
    }
    return 0;
}
