#include "records/data_log_csv.h"

#include <cstdio>
#include <ctime>

#include "base/text_forms.h"

namespace rovanta {

namespace {

template <class Value, class Format>
void appendRowsWith(std::string& out, const std::vector<std::vector<Value>>& records,
                    Format format) {
    for (const auto& record : records) {
        for (std::size_t i = 0; i < record.size(); ++i) {
            if (i)
                out += ',';
            out += format(record[i]);
        }
        out += "\r\n";
    }
}

}  // namespace

void appendCsvRows(std::string& out, const std::vector<std::vector<double>>& records) {
    appendRowsWith(out, records, [](double v) { return formatReal(v); });
}

void appendCsvRows(std::string& out, const std::vector<std::vector<Number>>& records) {
    appendRowsWith(out, records, [](const Number& v) { return formatNumber(v); });
}

std::string eventsPathOf(const std::string& csvPath) {
    const std::string suffix = ".csv";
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
    return std::to_string(row) + "," + when + "," + kind + "," + quoted + "\r\n";
}

}  // namespace rovanta
