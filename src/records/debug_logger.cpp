#include "records/debug_logger.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <mutex>
#include <regex>

#include "base/desktop_services.h"
#include "base/text_forms.h"

namespace rovanta {

namespace {

struct State {
    std::mutex mutex;
    std::atomic<int> level{static_cast<int>(LogLevel::info)};
    std::deque<LogRecord> records;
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
        case LogLevel::verbose: return "V";
        case LogLevel::debug: return "D";
        case LogLevel::info: return "I";
        case LogLevel::warning: return "W";
        case LogLevel::error: return "E";
        case LogLevel::wtf: return "WTF";
        case LogLevel::nothing: break;
    }
    return "";
}

int colourOf(LogLevel level) {
    switch (level) {
        case LogLevel::verbose: return 244;
        case LogLevel::info: return 12;
        case LogLevel::warning: return 208;
        case LogLevel::error: return 196;
        case LogLevel::wtf: return 199;
        default: return -1;
    }
}

void applyCap(std::deque<LogRecord>& records, bool atBottom) {
    std::size_t cap = atBottom ? 500 : 5000;
    while (records.size() > cap) records.pop_front();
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
    static const std::regex pattern(
        R"(^(.*)\[(V|D|I|W|E|WTF)\](.*)TIME:(\s*)(\s*\d{4}-\d{1,}-\d{1,}T\d{1,}:\d{1,}:\d{1,}.\d{1,})(.*)$)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(line.begin(), line.end(), m, pattern)) return false;
    out.level = m[2].matched ? m[2].str() : std::string();
    out.timestamp = m[5].matched ? m[5].str() : std::string("1970-01-01T00:00:00.000000");
    std::string msg = m[6].matched ? m[6].str() : std::string();
    std::size_t start = 0;
    while (start < msg.size() &&
           (msg[start] == ' ' || msg[start] == '\t' || msg[start] == '\r' || msg[start] == '\f' ||
            msg[start] == '\v' || msg[start] == '\n'))
        ++start;
    out.msg = msg.substr(start);
    return true;
}

void DebugLogger::log(LogLevel level, std::string_view text) {
    if (!enabled(level)) return;
    auto& s = state();
    std::function<void(LogLevel, const std::string&)> echo;
    std::string line;
    {
        std::lock_guard lock(s.mutex);
        Micros now = s.wallClock ? s.wallClock() : systemWallClock();
        line = formatLine(level, text, now);
        LogRecord record;
        if (parseLine(line, record)) {
            s.records.push_back(std::move(record));
        }
        applyCap(s.records, s.atBottom);
        echo = s.echo;
    }
    if (echo) echo(level, line);
}

void DebugLogger::resetLevel(LogLevel level) { state().level.store(static_cast<int>(level)); }

LogLevel DebugLogger::logLevel() { return static_cast<LogLevel>(state().level.load()); }

void DebugLogger::clear() {
    std::lock_guard lock(state().mutex);
    state().records.clear();
}

std::deque<LogRecord> DebugLogger::logMsgs() {
    std::lock_guard lock(state().mutex);
    return state().records;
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

void DebugLogger::share(DesktopServices& desktop, std::function<void(std::string)> done) {
    auto documents = desktop.documentsFolder();
    std::string docs = documents.value_or(".");
    Micros now;
    {
        std::lock_guard lock(state().mutex);
        now = state().wallClock ? state().wallClock() : systemWallClock();
    }
    std::string name = "debuglog" + timestampForFileName(docs, now) + ".csv";
    std::string folder = joinPath(docs, {"Rovanta", "debuglog"});
    std::string path = joinPath(docs, {"Rovanta", "debuglog", name});
    try {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot create the file");
        out << "level`timestamp`msg\r\n";
        for (const auto& r : logMsgs()) out << r.level << '`' << r.timestamp << '`' << r.msg << "\r\n";
        out.flush();
        if (!out) throw std::runtime_error("write failed");
    } catch (const std::exception& ex) {
        w("Exception encountered while creating/writing file(" + path + "), error: " + ex.what());
    }
    try {
        desktop.shareFiles({path}, "Share LOG file", "Share",
                           [path, done = std::move(done)](DesktopServices::Outcome outcome) {
                               if (outcome.ok) {
                                   i("LOG file shared successfully(" + path + ")");
                               } else {
                                   e("Error encountered while sharing file(" + path +
                                     "), error: " + outcome.error);
                               }
                               if (done) done(path);
                           });
    } catch (const std::exception& ex) {
        w("Exception encountered while sharing file(" + path + "), error: " + ex.what());
    }
}

}  // namespace rovanta
