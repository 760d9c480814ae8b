#include "records/debug_logger.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include <re2/re2.h>

#include "base/desktop_services.h"
#include "base/text_forms.h"

namespace rovanta {

namespace {

struct State {
    std::mutex mutex;
    std::atomic<int> level{static_cast<int>(LogLevel::info)};
    std::deque<LogRecord> records;
    std::uint64_t nextNumber = 0;  // the running number the next stored record gets
    bool atBottom = true;
    std::function<Micros()> wallClock;
    std::function<void(LogLevel, const std::string&)> echo;
};

State& state() {
    static State s;
    return s;
}

Micros systemWallClock() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char* tagOf(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return "V";
        case LogLevel::debug:
            return "D";
        case LogLevel::info:
            return "I";
        case LogLevel::warning:
            return "W";
        case LogLevel::error:
            return "E";
        case LogLevel::wtf:
            return "WTF";
        case LogLevel::nothing:
            break;
    }
    return "";
}

int colourOf(LogLevel level) {
    switch (level) {
        case LogLevel::verbose:
            return 244;
        case LogLevel::info:
            return 12;
        case LogLevel::warning:
            return 208;
        case LogLevel::error:
            return 196;
        case LogLevel::wtf:
            return 199;
        default:
            return -1;
    }
}

void applyCap(std::deque<LogRecord>& records, bool atBottom) {
    std::size_t cap = atBottom ? 500 : 5000;
    while (records.size() > cap) records.pop_front();
}

// The parser runs in time linear in the line and needs no stack per character, so any line can be
// parsed. A stored message is still held to kMaxStoredText bytes so that the 5000 records kept
// while the operator reads back stay within about 80 MB however long the messages (the echo
// still gets all of it).
constexpr std::size_t kMaxStoredText = 16 * 1024;
constexpr std::string_view kCutMark = "...";

std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Length of the white-space character at the start of `text`, or 0: the ASCII blanks and controls
// and the Unicode spaces (no-break, ideographic, line and paragraph separators, the byte-order
// mark).
std::size_t leadingSpaceLength(std::string_view text) {
    auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    unsigned b0 = byte(0);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D))
        return 1;
    unsigned b1 = byte(1);
    unsigned b2 = byte(2);
    if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0))
        return 2;
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80)
        return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 &&
        ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F)
        return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80)
        return 3;  // U+3000
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF)
        return 3;  // U+FEFF
    return 0;
}

std::string trimLeft(std::string_view text) {
    std::size_t start = 0;
    while (std::size_t n = leadingSpaceLength(text.substr(start))) start += n;
    return std::string(text.substr(start));
}

// Whether the line the logger makes of `text` reads back as exactly its own level, time stamp and
// text: so when the text holds no line break, no level tag and no "TIME:" that the parser could
// take for the line's own. The logger then stores the record without parsing the line.
bool readsBackAsWritten(std::string_view text) {
    for (std::string_view marker :
         {"\n", "\r", "TIME:", "[V]", "[D]", "[I]", "[W]", "[E]", "[WTF]"})
        if (text.find(marker) != std::string_view::npos)
            return false;
    return true;
}

Micros wallNow(const State& s) {
    return s.wallClock ? s.wallClock() : systemWallClock();
}

}  // namespace

bool DebugLogger::enabled(LogLevel level) {
    return level != LogLevel::nothing && static_cast<int>(level) >= state().level.load();
}

std::string DebugLogger::formatLine(LogLevel level, std::string_view text, Micros wallMicros) {
    std::string line;
    line.reserve(text.size() + 48);
    std::string label = std::string("[") + tagOf(level) + "]";
    int colour = colourOf(level);
    if (colour >= 0) {
        line += "\x1b[38;5;" + std::to_string(colour) + "m" + label + "\x1b[0m";
    } else {
        line += label;
    }
    line += " TIME: ";
    line += formatTimestamp(wallMicros);
    line += ' ';
    line += text;
    return line;
}

bool DebugLogger::parseLine(std::string_view line, LogRecord& out) {
    // Byte by byte (Latin-1), as the line is matched as a sequence of chars: "." is any byte but
    // a line break. The first group is greedy, so the last level tag of the line counts.
    static const std::unique_ptr<RE2> pattern = [] {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        options.set_max_mem(8 << 20);
        return std::make_unique<RE2>(
            R"(([^\n\r]*)\[(V|D|I|W|E|WTF)\]([^\n\r]*)TIME:(\s*)(\s*\d{4}-\d+-\d+T\d+:\d+:\d+[^\n\r]\d+)([^\n\r]*))",
            options);
    }();
    re2::StringPiece groups[7];
    if (!pattern->ok() || !pattern->Match(re2::StringPiece(line.data(), line.size()), 0,
                                          line.size(), RE2::ANCHOR_BOTH, groups, 7))
        return false;
    auto text = [](const re2::StringPiece& g) { return std::string(g.data(), g.size()); };
    LogRecord record;
    record.level = text(groups[2]);
    record.timestamp =
        groups[5].data() ? text(groups[5]) : std::string("1970-01-01T00:00:00.000000");
    if (groups[6].data())
        record.msg = trimLeft(std::string_view(groups[6].data(), groups[6].size()));
    out = std::move(record);
    return true;
}

void DebugLogger::log(LogLevel level, std::string_view text) {
    if (!enabled(level))
        return;
    auto& s = state();
    std::function<void(LogLevel, const std::string&)> echo;
    std::string line;
    try {
        std::lock_guard lock(s.mutex);
        Micros now = wallNow(s);
        line = formatLine(level, text, now);
        LogRecord record;
        bool parsed = false;
        std::string shortened;
        std::string_view stored = text;
        if (text.size() > kMaxStoredText) {
            shortened = cutAtCharacter(text, kMaxStoredText);
            shortened += kCutMark;
            stored = shortened;
        }
        if (readsBackAsWritten(stored)) {
            record.level = tagOf(level);
            record.timestamp = formatTimestamp(now);
            record.msg = trimLeft(stored);
            parsed = true;
        } else {
            parsed = parseLine(stored.size() == text.size() ? line : formatLine(level, stored, now),
                               record);
        }
        if (parsed) {
            s.records.push_back(std::move(record));
            ++s.nextNumber;
        }
        applyCap(s.records, s.atBottom);
        echo = s.echo;
    } catch (const std::exception&) {
        return;  // out of memory: the message is lost, the caller goes on
    }
    if (echo)
        echo(level, line);
}

std::optional<LogLevel> DebugLogger::levelFromName(std::string_view name) {
    if (name == "v" || name == "verbose")
        return LogLevel::verbose;
    if (name == "d" || name == "debug")
        return LogLevel::debug;
    if (name == "i" || name == "info")
        return LogLevel::info;
    if (name == "w" || name == "warning")
        return LogLevel::warning;
    if (name == "e" || name == "error")
        return LogLevel::error;
    return std::nullopt;
}

void DebugLogger::resetLevel(LogLevel level) {
    state().level.store(static_cast<int>(level));
}

LogLevel DebugLogger::logLevel() {
    return static_cast<LogLevel>(state().level.load());
}

void DebugLogger::clear() {
    std::lock_guard lock(state().mutex);
    state().records.clear();
}

std::deque<LogRecord> DebugLogger::logMsgs() {
    std::lock_guard lock(state().mutex);
    return state().records;
}

LogNumbers DebugLogger::recordsSince(std::uint64_t from, std::vector<LogRecord>& out) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const LogNumbers numbers{s.nextNumber - s.records.size(), s.nextNumber};
    const std::uint64_t first = std::max(from, numbers.oldest);
    if (first < numbers.next) {
        const auto skip = static_cast<std::ptrdiff_t>(first - numbers.oldest);
        out.insert(out.end(), s.records.begin() + skip, s.records.end());
    }
    return numbers;
}

std::size_t DebugLogger::recordCount() {
    std::lock_guard lock(state().mutex);
    return state().records.size();
}

void DebugLogger::setLogAtBottom(bool atBottom) {
    std::lock_guard lock(state().mutex);
    state().atBottom = atBottom;
}

bool DebugLogger::logAtBottom() {
    std::lock_guard lock(state().mutex);
    return state().atBottom;
}

void DebugLogger::setWallClock(std::function<Micros()> wallClock) {
    std::lock_guard lock(state().mutex);
    state().wallClock = std::move(wallClock);
}

void DebugLogger::setEcho(std::function<void(LogLevel, const std::string&)> echo) {
    std::lock_guard lock(state().mutex);
    state().echo = std::move(echo);
}

namespace {

// Writes every record, one snapshot in one pass, to a new file at `path` in `folder` (made when
// missing); the failure's text, or empty.
std::string writeRecords(const std::string& folder, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return ec ? ec.message() : std::string("the file cannot be created");
    out << "level`timestamp`msg\r\n";
    // Records logged while writing are not mixed in.
    for (const auto& r : DebugLogger::logMsgs()) {
        out << r.level << '`' << r.timestamp << '`' << r.msg << "\r\n";
    }
    out.flush();
    std::string failure;
    if (!out)
        failure = "the file cannot be written";
    out.close();
    return failure;
}

// Offers the exported file to the desktop and tells `done` once the share has completed.
void shareExport(DesktopServices& desktop, const std::string& path,
                 const std::function<void(std::string)>& done) {
    try {
        desktop.shareFiles({path}, "Share LOG file", "Share",
                           [path, done](DesktopServices::Outcome outcome) {
                               if (outcome.ok) {
                                   DebugLogger::i("LOG file shared successfully(" + path + ")");
                               } else {
                                   DebugLogger::e("Error encountered while sharing file(" + path +
                                                  "), error: " + outcome.error);
                               }
                               if (done)
                                   done(path);
                           });
    } catch (const std::exception& ex) {
        DebugLogger::w("Exception encountered while sharing file(" + path +
                       "), error: " + ex.what());
        if (done)
            done(path);
    } catch (...) {
        DebugLogger::w("Exception encountered while sharing file(" + path + "), error: unknown");
        if (done)
            done(path);
    }
}

}  // namespace

void DebugLogger::share(DesktopServices& desktop, std::function<void(std::string)> done) {
    std::string path;
    try {
        std::optional<std::string> documents;
        try {
            documents = desktop.documentsFolder();
        } catch (const std::exception& ex) {
            w(std::string("Exception encountered while creating/writing file(), error: ") +
              ex.what());
        }
        if (!documents) {
            w("Exception encountered while creating/writing file(), error: no documents folder");
            if (done)
                done(std::string());
            return;
        }
        Micros now;
        {
            std::lock_guard lock(state().mutex);
            now = wallNow(state());
        }
        const std::string& docs = *documents;
        std::string name = "debuglog" + timestampForFileName(docs, now) + ".csv";
        path = joinPath(docs, {"Rovanta", "debuglog", name});
        if (const std::string failure = writeRecords(joinPath(docs, {"Rovanta", "debuglog"}), path);
            !failure.empty()) {
            w("Exception encountered while creating/writing file(" + path + "), error: " + failure);
        }
    } catch (const std::exception& ex) {
        w("Exception encountered while creating/writing file(" + path + "), error: " + ex.what());
    }
    shareExport(desktop, path, done);
}

}  // namespace rovanta
