#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/number.h"
#include "base/text_forms.h"

namespace rovanta {

// The text of a recording's files, as DataLogger writes them.

// The CSV text of the rows: values joined by ",", each row ended by CR LF; reals in the number
// text form (formatReal), integers in decimal.
void appendCsvRows(std::string& out, const std::vector<std::vector<double>>& records);
void appendCsvRows(std::string& out, const std::vector<std::vector<Number>>& records);
// The same text, the reals' texts taken from `reals` where it holds them.
void appendCsvRows(std::string& out, const std::vector<std::vector<double>>& records,
                   RealTextCache& reals);
void appendCsvRows(std::string& out, const std::vector<std::vector<Number>>& records,
                   RealTextCache& reals);

// The events file beside a recording: "<name>.events.csv" for "<name>.csv", else the path with
// ".events.csv" added. Its first line is kEventsHeader.
inline constexpr const char* kEventsHeader = "sample,time,kind,text\r\n";
[[nodiscard]] std::string eventsPathOf(const std::string& csvPath);

// One line of the events file: the index of the CSV's next row (0 for the first row after the
// header), the UTC wall-clock time to the millisecond, the event's kind (one word) and its text,
// quoted with its quotes doubled and its line breaks left out.
[[nodiscard]] std::string eventLine(std::uint64_t row, Micros wallMicros, const std::string& kind,
                                    const std::string& text);

}  // namespace rovanta
