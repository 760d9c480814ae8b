#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rovanta {

// Reading back the data-log files that DataLogger writes, for looking at a run again without a
// drive.
//
// A recording is a CSV file: the header names the recorded signals (their names in the table of
// signals, base/drive_signals.h, such as IA or Position), then one row per data-log record. A
// record holds the 16-bit signals in every row and the 32-bit signals (Speed, SpeedRef, Position)
// only on some rows, after the 16-bit ones whatever their place in the header; so a row has either
// every signal's value or only the 16-bit ones. Lines end with CR LF (a bare LF is read too),
// values are numbers in the number text form (NaN, Infinity and -Infinity included), nothing is
// quoted.
//
// Anything else is refused with the first fault and its line, such as
// "line 17: 5 values, expected 8 or 9"; so is a line longer than any the recorder writes, as soon
// as that much of it is read. Only a last line without its line end, which a crash of the program
// or a full disk leaves behind, is left out with a warning instead of refusing the file, even when
// what is left of it reads as numbers (it may be a value cut in its digits, or a row cut before
// its 32-bit values). Quoted text in a fault has its control bytes written out (\x1b).
//
// Only a regular file is read (a named pipe or a device is refused before it is opened), and every
// part of it through the one descriptor opened, so a file renamed over it meanwhile is never mixed
// in. Running out of memory on a file too large refuses it; no exception leaves a read.
//
// Beside a recording may lie "<name>.events.csv": one line per event with its sample index (the
// row of the recording, 0 for the first row after the header), wall-clock time, kind and text. The
// text runs to the end of the line, so it may hold commas; in quotes, as the data logger writes
// it, a doubled quote inside stands for one. A first line that does not start with a number is
// the file's header. A bad events file is reported, but the recording still opens, without events;
// so is one of more than kMostRecordingEvents events or 64 MiB.
//
// Nothing here throws or touches a toolkit; a read runs on any one thread.

// One signal's values. A 16-bit signal has one value per row; a 32-bit ("wide") signal one value
// per row of Recording::wideRows.
struct RecordingColumn {
    std::string name;
    bool wide = false;
    std::vector<double> values;
};

struct RecordingEvent {
    std::int64_t sample = 0;
    std::string time;
    std::string kind;
    std::string text;
    friend bool operator==(const RecordingEvent&, const RecordingEvent&) = default;
};

struct Recording {
    std::vector<RecordingColumn> columns;  // in the header's order
    std::int64_t rowCount = 0;
    // The rows, in ascending order, that carry the 32-bit signals.
    std::vector<std::int64_t> wideRows;
    std::vector<RecordingEvent> events;  // in the events file's order
    // What was left out without refusing the file: a torn last line, an unreadable events file.
    std::vector<std::string> warnings;

    // The column of this name, or null.
    [[nodiscard]] const RecordingColumn* column(std::string_view name) const;
};

struct RecordingRead {
    std::optional<Recording> recording;
    // Why the file was refused, without its path ("line 17: 5 values, expected 8 or 9",
    // "cannot read: No such file or directory"); empty when it was read.
    std::string error;
    [[nodiscard]] bool ok() const { return recording.has_value(); }
};

// Called between chunks with the bytes read so far and the file's size; false abandons the read
// (the result is then refused with "abandoned"). Runs on the reading thread.
using RecordingProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How a file is read: in pieces of `pieceBytes`, and from `stretchedFrom` bytes on in stretches
// read side by side, as many as `stretches` (0: one per core, at most four).
struct RecordingReadLimits {
    std::size_t pieceBytes = 4 * 1024 * 1024;
    std::uint64_t stretchedFrom = 16 * 1024 * 1024;
    unsigned stretches = 0;
};

// Reads the recording at `path` and the events file beside it, when there is one. Large files are
// read by several threads at once; `progress` is called on the caller's thread only.
[[nodiscard]] RecordingRead readRecordingFile(const std::string& path,
                                              const RecordingProgress& progress = {},
                                              const RecordingReadLimits& limits = {});

// Reads a recording's text as it arrives in pieces; the first line is the header. The line numbers
// of the faults count from 1 for the header.
class RecordingParser {
public:
    // A parser for a later stretch of the same text, read at the same time as the stretch that
    // `first` read the header of; the stretch starts at the beginning of a line.
    [[nodiscard]] static RecordingParser rowsAfterHeaderOf(const RecordingParser& first);

    // How many rows to make room for, when the caller can tell (from the file's size).
    void reserve(std::size_t rows);
    // False once the text has been refused; the pieces that follow are then ignored.
    bool feed(std::string_view text);
    // The end of the text: a last line without its line end is read now. False when refused.
    bool finish();

    [[nodiscard]] bool refused() const { return _faultLine > 0; }
    // Lines read, the header included.
    [[nodiscard]] std::int64_t lines() const { return _lineNumber; }
    // The fault that refused the text, its line counted after `linesBefore` lines of the stretches
    // before this one.
    [[nodiscard]] std::string error(std::int64_t linesBefore = 0) const;
    // The recording read (after finish(): the whole of it); lines named as above.
    [[nodiscard]] Recording take(std::int64_t linesBefore = 0);

private:
    bool line(std::string_view text, bool complete);
    bool header(std::string_view text);
    // Reads one row; with `keep` false only tells whether it would be read.
    bool row(std::string_view text, std::string& fault, bool keep = true);
    // Refuses the line gathering in _partial once it is longer than any line of a recording.
    bool tooLong();
    bool refuse(std::string fault);

    Recording _recording;
    bool _haveHeader = false;
    std::string _partial;  // a line whose end has not arrived yet
    std::int64_t _lineNumber = 0;
    std::size_t _narrowCount = 0;  // values in a row without the 32-bit signals
    // For each value place of a full row, the column it belongs to.
    std::vector<std::size_t> _columnAt;
    std::size_t _reserve = 0;
    std::int64_t _faultLine = 0;  // 0: not refused
    std::string _fault;
    std::int64_t _tornLine = 0;  // a last line left out, and why
    std::string _tornFault;
};

// The whole text of a recording, without its events file.
[[nodiscard]] RecordingRead parseRecording(std::string_view text);

// An events file holds a few lines per run; one with more is no events file of this program, and
// is refused rather than kept in memory.
inline constexpr std::size_t kMostRecordingEvents = 100000;

struct RecordingEventsRead {
    std::vector<RecordingEvent> events;
    std::string error;  // the first fault with its line; empty when the text was read
};
[[nodiscard]] RecordingEventsRead parseRecordingEvents(std::string_view text);

// "<dir>/log….events.csv" beside "<dir>/log….csv".
[[nodiscard]] std::string recordingEventsPath(std::string_view recordingPath);
// Whether a path names a recording that can be opened: a ".csv" file that is not an events file.
[[nodiscard]] bool isRecordingPath(std::string_view path);

// Makes room for `count` values in `values`. Room for millions of values is asked of the system
// in large pages where it offers them on request: filling it then costs a few hundred page faults
// rather than tens of thousands, which is most of the time a large file takes to read.
void reserveColumn(std::vector<double>& values, std::size_t count);

// Whether `name` is a data-log signal, and whether it is one of the 32-bit ones.
[[nodiscard]] bool isRecordingSignal(std::string_view name);
[[nodiscard]] bool isWideRecordingSignal(std::string_view name);

}  // namespace rovanta
