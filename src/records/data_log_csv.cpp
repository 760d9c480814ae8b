/*
 * Turns rows of numbers into CSV text, and builds the path and the lines of the events file. The
 * appendCsvRows overloads share appendRowsWith, which handles commas, row ends and buffering; they
 * differ in the writer they pass, which formats reals afresh or through a cache and, for Number,
 * first tells integers from reals. Text is added to the end of `out`, which is not cleared, so
 * calls can follow one another.
 */
#include "records/data_log_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "base/text_forms.h"

namespace rovanta {

namespace {

// Each row is written into a buffer on the stack and appended at once: no text per value.
template <class Value, class Write>
void appendRowsWith(std::string& out, const std::vector<std::vector<Value>>& records, Write write) {
    // Room for sixteen values with a comma each, plus the closing CR LF. The size holds only while
    // a writer puts at most kRealTextMost characters at its position.
    char row[16 * (kRealTextMost + 1) + 2];
    constexpr std::size_t kRowValuesMost = 16;
    for (const auto& record : records) {
        std::size_t i = 0;
        while (i < record.size()) {
            // Rows of up to sixteen values go in one append; longer ones in pieces of sixteen.
            char* at = row;
            for (const std::size_t pieceEnd = std::min(record.size(), i + kRowValuesMost);
                 i < pieceEnd; ++i) {
                // `i` counts through the whole record, not the piece, so the comma between two
                // pieces is kept. Twenty values go out as sixteen and then four, and only the
                // second piece gets the line end.
                if (i)
                    *at++ = ',';
                at = write(at, record[i]);
            }
            if (i == record.size()) {
                *at++ = '\r';
                *at++ = '\n';
            }
            out.append(row, at);
        }
        // An empty record never enters the loop above, so its line end is added here.
        if (record.empty())
            out += "\r\n";
    }
}

// Writes a real either afresh or through a cache.
struct FreshReals {
    char* operator()(char* at, double v) const { return writeReal(at, v); }
};
struct CachedReals {
    // A reference, so copies of this writer still fill the caller's one cache.
    RealTextCache& reals;
    char* operator()(char* at, double v) const { return reals.write(at, v); }
};

template <class Reals>
void appendNumberRows(std::string& out, const std::vector<std::vector<Number>>& records,
                      Reals reals) {
    appendRowsWith(out, records, [&reals](char* at, const Number& v) {
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return std::to_chars(at, at + kRealTextMost, *i).ptr;
        return reals(at, std::get<double>(v));
    });
}

}  // namespace

void appendCsvRows(std::string& out, const std::vector<std::vector<double>>& records) {
    appendRowsWith(out, records, FreshReals{});
}

void appendCsvRows(std::string& out, const std::vector<std::vector<Number>>& records) {
    appendNumberRows(out, records, FreshReals{});
}

void appendCsvRows(std::string& out, const std::vector<std::vector<double>>& records,
                   RealTextCache& reals) {
    appendRowsWith(out, records, CachedReals{reals});
}

void appendCsvRows(std::string& out, const std::vector<std::vector<Number>>& records,
                   RealTextCache& reals) {
    appendNumberRows(out, records, CachedReals{reals});
}

std::string eventsPathOf(const std::string& csvPath) {
    const std::string suffix = ".csv";
    // The size is tested first, as the subtraction would wrap round for a shorter path. The match
    // is case-sensitive: run.csv gives run.events.csv, but run.CSV gives run.CSV.events.csv.
    if (csvPath.size() >= suffix.size() &&
        csvPath.compare(csvPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return csvPath.substr(0, csvPath.size() - suffix.size()) + ".events.csv";
    return csvPath + ".events.csv";
}

std::string eventLine(std::uint64_t row, Micros wallMicros, const std::string& kind,
                      const std::string& text) {
    const std::time_t seconds = static_cast<std::time_t>(wallMicros / kSeconds);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char when[64];
    // Milliseconds are cut off, not rounded: 1500999 microseconds give 1970-01-01T00:00:01.500Z.
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>((wallMicros % kSeconds) / kMillis));
    // The text is quoted, its quotes doubled, so commas in it stay inside the field.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        if (c != '\r' && c != '\n')
            quoted += c;
    }
    quoted += '"';
    // `kind` goes in unquoted, so it must hold no comma, quote or line break.
    return std::to_string(row) + "," + when + "," + kind + "," + quoted + "\r\n";
}

}  // namespace rovanta
