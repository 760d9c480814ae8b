#include "records/recording_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/drive_signals.h"
#include "base/regular_file.h"
#include "base/text_forms.h"

namespace rovanta {

namespace {

// The data-log signals by the names the header carries; the 32-bit ones come in some rows only.
const DriveSignal* findSignal(std::string_view name) {
    return findRecordedSignal(name);
}

// How many signals a recording can hold: the most values of a row.
constexpr std::size_t recordedSignalCount() {
    std::size_t n = 0;
    for (const DriveSignal& s : kDriveSignals) n += s.recorded ? 1 : 0;
    return n;
}
constexpr std::size_t kRecordedSignals = recordedSignalCount();

// A value as the number text form writes it: a decimal number, or exactly "NaN", "Infinity" or
// "-Infinity" (the parser alone would also take "nan", "INF" and the like).
bool parseNumber(const char* begin, const char* end, double& out) {
    const auto [stop, ec] = std::from_chars(begin, end, out);
    if (ec != std::errc() || stop != end)
        return false;
    if (std::isfinite(out))
        return true;
    const std::string_view text(begin, static_cast<std::size_t>(end - begin));
    return text == "NaN" || text == "Infinity" || text == "-Infinity";
}

// A value quoted in a fault, cut short when long, its control bytes written out.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 24;
    return "\"" + quotedFileText(text, kShown) + "\"";
}

// No line the recorder writes comes near this: 21 values of at most 24 characters, or the header's
// 21 names. A longer line is refused once this much of it has arrived, so a file without line ends
// is never gathered whole.
constexpr std::size_t kMostLineBytes = 4096;

std::string lineFault(std::int64_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool endsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

// An event's text as the data logger writes it: in quotes, a quote inside doubled. A text without
// quotes around it is taken as it stands.
std::string unquoted(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::string(text);
    std::string out;
    text = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
            ++i;
    }
    return out;
}

// The events file beside a recording, read whole; events files hold a few lines per run.
std::optional<std::string> readEventsFile(const std::string& path, std::string& error) {
    // A few lines per run; anything far larger is not an events file of this program.
    constexpr std::size_t kMostBytes = 64 * 1024 * 1024;
    RegularFileText read = readRegularFile(path, kMostBytes);
    if (read.tooLarge) {
        error = "larger than 64 MiB";
        return std::nullopt;
    }
    if (!read.ok()) {
        if (!read.missing)
            error = "cannot read: " + read.error;
        return std::nullopt;
    }
    return std::move(read.text);
}

}  // namespace

void reserveColumn(std::vector<double>& values, std::size_t count) {
    values.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kWorthIt = 4 * 1024 * 1024;
    const auto from = reinterpret_cast<std::uintptr_t>(values.data());
    const std::uintptr_t to = from + values.capacity() * sizeof(double);
    const std::uintptr_t first = (from + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = to & ~(kPage - 1);
    // Only advice: where the system declines, the pages come one by one as before.
    if (last > first && last - first >= kWorthIt)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

const RecordingColumn* Recording::column(std::string_view name) const {
    for (const RecordingColumn& c : columns)
        if (c.name == name)
            return &c;
    return nullptr;
}

bool isRecordingSignal(std::string_view name) {
    return findSignal(name) != nullptr;
}

bool isWideRecordingSignal(std::string_view name) {
    const DriveSignal* s = findSignal(name);
    return s && s->wide();
}

// ---------------------------------------------------------------------------------------------
// RecordingParser

RecordingParser RecordingParser::rowsAfterHeaderOf(const RecordingParser& first) {
    RecordingParser p;
    p._haveHeader = true;
    p._narrowCount = first._narrowCount;
    p._columnAt = first._columnAt;
    for (const RecordingColumn& c : first._recording.columns)
        p._recording.columns.push_back({c.name, c.wide, {}});
    return p;
}

void RecordingParser::reserve(std::size_t rows) {
    _reserve = rows;
    for (RecordingColumn& c : _recording.columns)
        if (!c.wide)
            reserveColumn(c.values, rows);
}

bool RecordingParser::refuse(std::string fault) {
    _faultLine = std::max<std::int64_t>(_lineNumber, 1);
    _fault = std::move(fault);
    return false;
}

std::string RecordingParser::error(std::int64_t linesBefore) const {
    return refused() ? lineFault(linesBefore + _faultLine, _fault) : std::string();
}

Recording RecordingParser::take(std::int64_t linesBefore) {
    if (_tornLine > 0)
        _recording.warnings.push_back(lineFault(
            linesBefore + _tornLine, "incomplete last line left out (" + _tornFault + ")"));
    _tornLine = 0;
    return std::move(_recording);
}

bool RecordingParser::feed(std::string_view text) {
    if (refused())
        return false;
    const char* at = text.data();
    const char* const end = at + text.size();
    if (!_partial.empty()) {
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', end - at));
        if (!stop) {
            _partial.append(at, end);
            return !tooLong();
        }
        _partial.append(at, stop);
        const std::string whole = std::move(_partial);
        _partial.clear();
        if (!line(whole, true))
            return false;
        at = stop + 1;
    }
    while (at < end) {
        const char* stop = static_cast<const char*>(std::memchr(at, '\n', end - at));
        if (!stop) {
            _partial.assign(at, end);
            return !tooLong();
        }
        if (!line(std::string_view(at, static_cast<std::size_t>(stop - at)), true))
            return false;
        at = stop + 1;
    }
    return true;
}

bool RecordingParser::tooLong() {
    if (_partial.size() <= kMostLineBytes)
        return false;
    // The line is judged by what has come of it: that much is never one of the recorder's lines.
    _partial.resize(kMostLineBytes + 1);
    const std::string start = std::move(_partial);
    _partial.clear();
    line(start, true);
    return true;
}

bool RecordingParser::finish() {
    if (refused())
        return false;
    if (!_partial.empty()) {
        const std::string last = std::move(_partial);
        _partial.clear();
        if (!line(last, false))
            return false;
    }
    if (!_haveHeader)
        return refuse("no header: the file is empty");
    return true;
}

bool RecordingParser::line(std::string_view text, bool complete) {
    ++_lineNumber;
    if (!_haveHeader) {
        _haveHeader = true;
        // A header's names are judged one by one, so a long one is refused at its first bad name.
        if (!header(withoutCarriageReturn(text)))
            return false;
        if (text.size() > kMostLineBytes)
            return refuse("longer than " + std::to_string(kMostLineBytes) + " bytes");
        return true;
    }
    if (text.size() > kMostLineBytes)
        return refuse("longer than " + std::to_string(kMostLineBytes) + " bytes");
    std::string fault;
    // A last line without its end is only looked at, never kept.
    const bool readable = row(withoutCarriageReturn(text), fault, complete);
    if (complete)
        return readable || refuse(std::move(fault));
    // Every row the recorder writes ends with CR LF: a last line without it was cut short (a crash,
    // a full disk, a file still being written), even where what is left reads as numbers, such as
    // a value cut in its digits or a row cut before its 32-bit values. The rows before it are
    // whole.
    if (readable)
        fault = "no line end";
    _tornLine = _lineNumber;
    _tornFault = std::move(fault);
    return true;
}

bool RecordingParser::header(std::string_view text) {
    // A byte-order mark, as some editors put before a saved file's text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (text.empty())
        return refuse("no signal names in the header");
    // Name by name, each judged as it comes: a line of millions of commas is refused at its first
    // name, never split whole. No name can come after the last of the signals without a fault.
    std::vector<std::string_view> names;
    std::vector<std::size_t> narrow, wide;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view name =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const std::size_t i = names.size();
        if (name.empty())
            return refuse("signal name " + std::to_string(i + 1) + " is empty");
        const DriveSignal* signal = findSignal(name);
        if (!signal)
            return refuse(quoted(name) + " is not a data-log signal");
        if (std::find(names.begin(), names.end(), name) != names.end())
            return refuse(quoted(name) + " appears twice");
        names.push_back(name);
        _recording.columns.push_back({std::string(name), signal->wide(), {}});
        (signal->wide() ? wide : narrow).push_back(i);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // A row holds the 16-bit signals first, then the 32-bit ones, each in the header's order.
    _narrowCount = narrow.size();
    _columnAt = narrow;
    _columnAt.insert(_columnAt.end(), wide.begin(), wide.end());
    if (_reserve > 0)
        reserve(_reserve);
    return true;
}

bool RecordingParser::row(std::string_view text, std::string& fault, bool keep) {
    const std::size_t all = _columnAt.size();
    const bool hasWide = all > _narrowCount;
    std::array<double, kRecordedSignals> values{};
    std::size_t count = 0;
    std::size_t badValue = 0;  // 1-based place of the first value that is not a number
    std::string_view badText;
    if (!text.empty()) {
        const char* at = text.data();
        const char* const end = at + text.size();
        for (;;) {
            const char* comma = static_cast<const char*>(std::memchr(at, ',', end - at));
            const char* stop = comma ? comma : end;
            if (count < all && badValue == 0 && !parseNumber(at, stop, values[count])) {
                badValue = count + 1;
                badText = std::string_view(at, static_cast<std::size_t>(stop - at));
            }
            ++count;
            if (!comma)
                break;
            at = comma + 1;
        }
    }
    if (count != all && !(hasWide && count == _narrowCount)) {
        const std::string expected =
            hasWide ? std::to_string(_narrowCount) + " or " + std::to_string(all)
                    : std::to_string(all);
        fault = (count == 0   ? std::string("no values")
                 : count == 1 ? std::string("1 value")
                              : std::to_string(count) + " values") +
                ", expected " + expected;
        return false;
    }
    if (badValue != 0) {
        fault =
            "value " + std::to_string(badValue) +
            (badText.empty() ? std::string(" is empty") : " is not a number: " + quoted(badText));
        return false;
    }
    if (!keep)
        return true;
    for (std::size_t i = 0; i < count; ++i)
        _recording.columns[_columnAt[i]].values.push_back(values[i]);
    if (hasWide && count == all)
        _recording.wideRows.push_back(_recording.rowCount);
    ++_recording.rowCount;
    return true;
}

RecordingRead parseRecording(std::string_view text) {
    RecordingParser parser;
    RecordingRead read;
    if (parser.feed(text) && parser.finish())
        read.recording = parser.take();
    else
        read.error = parser.error();
    return read;
}

// ---------------------------------------------------------------------------------------------
// Events

RecordingEventsRead parseRecordingEvents(std::string_view text) {
    RecordingEventsRead read;
    std::int64_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t stop = text.find('\n');
        std::string_view line = text.substr(0, stop);
        text = stop == std::string_view::npos ? std::string_view() : text.substr(stop + 1);
        line = withoutCarriageReturn(line);
        ++lineNumber;
        std::array<std::string_view, 4> fields;
        std::size_t count = 0;
        for (std::size_t start = 0; count < fields.size();) {
            const std::size_t comma = count + 1 < fields.size() ? line.find(',', start) : line.npos;
            fields[count++] = line.substr(start, comma == line.npos ? line.npos : comma - start);
            if (comma == line.npos)
                break;
            start = comma + 1;
        }
        const std::string_view sample = fields[0];
        std::int64_t index = 0;
        const auto [end, ec] = std::from_chars(sample.data(), sample.data() + sample.size(), index);
        const bool number = ec == std::errc() && end == sample.data() + sample.size();
        if (!number && lineNumber == 1)
            continue;  // the header
        if (line.empty()) {
            read.error = lineFault(lineNumber, "empty line");
            break;
        }
        if (count < fields.size()) {
            read.error =
                lineFault(lineNumber,
                          std::to_string(count) + " fields, expected 4 (sample, time, kind, text)");
            break;
        }
        if (!number || index < 0) {
            read.error = lineFault(lineNumber, "sample " + quoted(sample) + " is not a row number");
            break;
        }
        if (read.events.size() == kMostRecordingEvents) {
            read.error = lineFault(lineNumber,
                                   "more than " + std::to_string(kMostRecordingEvents) + " events");
            break;
        }
        read.events.push_back(
            {index, std::string(fields[1]), std::string(fields[2]), unquoted(fields[3])});
    }
    if (!read.error.empty())
        read.events.clear();
    return read;
}

std::string recordingEventsPath(std::string_view recordingPath) {
    std::string path(recordingPath);
    if (endsWith(path, ".csv"))
        path.resize(path.size() - 4);
    return path + ".events.csv";
}

bool isRecordingPath(std::string_view path) {
    return endsWith(path, ".csv") && !endsWith(path, ".events.csv");
}

// ---------------------------------------------------------------------------------------------
// Files

namespace {

// Beyond four threads the disk and the memory, not the parsing, set the pace.
constexpr unsigned kMostStretches = 4;

// What the threads reading stretches of one file share.
struct Stretches {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t done = 0;  // bytes read by all of them
    int running = 0;         // threads still reading
    std::atomic<bool> abandoned{false};
    // The first stretch refused so far; the stretches after it need not be read to the end.
    std::atomic<std::size_t> firstRefused{std::numeric_limits<std::size_t>::max()};
};

// The fault told for a read that ended in an exception: chiefly memory, for a file too large
// for this machine.
std::string exceptionFault(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "cannot read: not enough memory";
    return std::string("cannot read: ") + e.what();
}

// Feeds bytes [from, to) of the open file to the parser, piece by piece (a line is copied only
// where it straddles two pieces), calling `afterPiece` with each piece's size; stops early when it
// answers false or the parser refuses. Every stretch reads the one file opened, by its offsets,
// so a file put in its place meanwhile is never mixed in. A file that grows meanwhile (the
// recording being written) is read up to `to`. False, with `error`, when the file cannot be read.
bool readStretch(int fd, std::uint64_t from, std::uint64_t to, std::size_t pieceBytes,
                 RecordingParser& parser, const std::function<bool(std::size_t)>& afterPiece,
                 std::string& error) {
    std::unique_ptr<char[]> buffer(new char[pieceBytes]);
    for (std::uint64_t at = from; at < to;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, to - at));
        const long long read = readAt(fd, buffer.get(), want, at);
        if (read < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        const auto got = static_cast<std::size_t>(read);
        if (got == 0)
            break;  // the file shrank while it was read: what is there is read
        at += got;
        if (!parser.feed(std::string_view(buffer.get(), got)) || !afterPiece(got))
            return true;
    }
    return true;
}

// The place of the first line that starts at or after `offset`, or `end` when none does.
std::uint64_t lineStartFrom(int fd, std::uint64_t offset, std::uint64_t end) {
    std::array<char, 64 * 1024> window;
    for (std::uint64_t at = offset; at < end;) {
        const long long read = readAt(fd, window.data(), window.size(), at);
        if (read <= 0)
            return end;
        const auto got = static_cast<std::size_t>(read);
        if (const void* nl = std::memchr(window.data(), '\n', got))
            return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - window.data()) +
                   1;
        at += got;
    }
    return end;
}

}  // namespace

namespace {

// How a file is cut for reading: the parser of each stretch, and the byte offsets where the
// stretches begin, the file's end last.
struct StretchPlan {
    std::vector<RecordingParser> parsers;
    std::vector<std::uint64_t> bounds;
};

// Reads the header from the file's first piece and cuts the rest into stretches at line starts;
// the first piece also tells how long a row is, so the columns get room for the rows the file's
// size promises at once rather than growing by copying themselves over and over. A file whose
// first piece holds no line end, or which is all in that piece, is one stretch from its start.
// False, with `error`, when the file cannot be read or its header is refused.
bool planStretches(int fd, std::uint64_t total, std::size_t pieceBytes,
                   const RecordingReadLimits& limits, StretchPlan& plan, std::string& error);

struct StretchesRead {
    bool abandoned = false;
    std::vector<std::string> errors;  // per stretch: why it could not be read; empty when it was
};

// Reads every stretch of the plan, the first on this thread and the others side by side on
// threads of their own, telling `progress` on this thread.
StretchesRead readStretches(int fd, std::uint64_t total, std::size_t pieceBytes, StretchPlan& plan,
                            const RecordingProgress& progress);

// The first fault in the file's order, a stretch's lines counted on from those of the stretches
// before it; empty when every stretch was read. The last stretch is finished here.
std::string firstFault(StretchPlan& plan, const std::vector<std::string>& errors);

// The stretches' recordings as one.
Recording joinStretches(StretchPlan& plan);

// The events file beside the recording at `path`, when there is one; a bad one becomes a
// warning of the recording.
void attachEvents(const std::string& path, Recording& recording);

RecordingRead readOpenRecording(const std::string& path, int fd, std::uint64_t total,
                                const RecordingProgress& progress,
                                const RecordingReadLimits& limits);

}  // namespace

RecordingRead readRecordingFile(const std::string& path, const RecordingProgress& progress,
                                const RecordingReadLimits& limits) {
    // Only a regular file: a named pipe would hold the reader until a writer came, a device such
    // as /dev/zero never ends, and the list of log files shows sub-folders too.
    OpenedFile opened = openRegularFile(path);
    if (!opened.ok()) {
        RecordingRead read;
        read.error = "cannot read: " + opened.error;
        return read;
    }
    try {
        return readOpenRecording(path, opened.file.get(), opened.size, progress, limits);
    } catch (const std::exception& e) {
        RecordingRead read;
        read.error = exceptionFault(e);
        return read;
    }
}

namespace {

bool planStretches(int fd, std::uint64_t total, std::size_t pieceBytes,
                   const RecordingReadLimits& limits, StretchPlan& plan, std::string& error) {
    plan.parsers.assign(1, RecordingParser());
    plan.bounds = {0, total};
    std::unique_ptr<char[]> first(new char[pieceBytes]);
    const long long firstRead = readAt(fd, first.get(), pieceBytes, 0);
    if (firstRead < 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    const auto got = static_cast<std::size_t>(firstRead);
    const char* headerEnd = static_cast<const char*>(std::memchr(first.get(), '\n', got));
    if (!headerEnd || total <= got)
        return true;
    const auto headerBytes = static_cast<std::uint64_t>(headerEnd - first.get()) + 1;
    if (!plan.parsers[0].feed(std::string_view(first.get(), headerBytes))) {
        error = plan.parsers[0].error();
        return false;
    }
    const auto lines = std::count(first.get(), first.get() + got, '\n');
    const double rowsPerByte = static_cast<double>(lines) / static_cast<double>(got);
    auto rowsIn = [rowsPerByte](std::uint64_t bytes) {
        return static_cast<std::size_t>(static_cast<double>(bytes) * rowsPerByte * 1.02);
    };
    plan.parsers[0].reserve(rowsIn(total));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted =
        limits.stretches > 0 ? limits.stretches : std::min(cores, kMostStretches);
    const unsigned count = total - headerBytes >= limits.stretchedFrom ? wanted : 1;
    plan.bounds = {headerBytes};
    for (unsigned k = 1; k < count; ++k)
        plan.bounds.push_back(
            lineStartFrom(fd, headerBytes + (total - headerBytes) * k / count, total));
    plan.bounds.push_back(total);
    for (std::size_t k = 1; k + 1 < plan.bounds.size(); ++k) {
        plan.parsers.push_back(RecordingParser::rowsAfterHeaderOf(plan.parsers[0]));
        plan.parsers.back().reserve(rowsIn(plan.bounds[k + 1] - plan.bounds[k]));
    }
    return true;
}

// Reads stretch `k` of the plan, adding the bytes read to `shared`; stops early when the read is
// abandoned, when a stretch before it was refused, or when `report` (given to the first stretch
// only) answers false. Why the stretch could not be read goes to `error`.
void readPart(int fd, std::size_t pieceBytes, StretchPlan& plan, std::size_t k, Stretches& shared,
              const std::function<bool()>& report, std::string& error) {
    bool ok = false;
    // An exception ends this stretch's read as a refusal; it never leaves its thread.
    try {
        ok = readStretch(
            fd, plan.bounds[k], plan.bounds[k + 1], pieceBytes, plan.parsers[k],
            [&](std::size_t bytes) {
                {
                    std::lock_guard lock(shared.mutex);
                    shared.done += bytes;
                }
                shared.changed.notify_all();
                return !shared.abandoned && shared.firstRefused >= k && (!report || report());
            },
            error);
    } catch (const std::exception& e) {
        error = exceptionFault(e);
    }
    if (!ok || plan.parsers[k].refused()) {
        std::size_t was = shared.firstRefused;
        while (k < was && !shared.firstRefused.compare_exchange_weak(was, k)) {
        }
    }
}

// Tells `progress` the bytes read so far; marks the read abandoned, and answers false, when it
// answers false.
bool tellProgress(Stretches& shared, const RecordingProgress& progress, std::uint64_t total) {
    std::uint64_t done = 0;
    {
        std::lock_guard lock(shared.mutex);
        done = shared.done;
    }
    if (progress && !progress(done, std::max(total, done)))
        shared.abandoned = true;
    return !shared.abandoned;
}

StretchesRead readStretches(int fd, std::uint64_t total, std::size_t pieceBytes, StretchPlan& plan,
                            const RecordingProgress& progress) {
    Stretches shared;
    shared.done = plan.bounds[0];  // the header, read already
    StretchesRead result;
    result.errors.resize(plan.parsers.size());
    std::vector<std::jthread> threads;
    shared.running = static_cast<int>(plan.parsers.size()) - 1;
    for (std::size_t k = 1; k < plan.parsers.size(); ++k)
        threads.emplace_back([&, k] {
            readPart(fd, pieceBytes, plan, k, shared, {}, result.errors[k]);
            {
                std::lock_guard lock(shared.mutex);
                --shared.running;
            }
            shared.changed.notify_all();
        });
    readPart(
        fd, pieceBytes, plan, 0, shared, [&] { return tellProgress(shared, progress, total); },
        result.errors[0]);
    // The other stretches may still be read: their progress is told from here.
    std::unique_lock lock(shared.mutex);
    while (shared.running > 0 && !shared.abandoned) {
        const std::uint64_t before = shared.done;
        shared.changed.wait(lock, [&] { return shared.running == 0 || shared.done != before; });
        lock.unlock();
        tellProgress(shared, progress, total);
        lock.lock();
    }
    lock.unlock();
    threads.clear();  // joined before `shared` goes
    result.abandoned = shared.abandoned;
    return result;
}

std::string firstFault(StretchPlan& plan, const std::vector<std::string>& errors) {
    std::int64_t linesBefore = 0;
    for (std::size_t k = 0; k < plan.parsers.size(); ++k) {
        if (!errors[k].empty())
            return errors[k];
        if (k + 1 == plan.parsers.size())
            plan.parsers[k].finish();
        if (plan.parsers[k].refused())
            return plan.parsers[k].error(linesBefore);
        linesBefore += plan.parsers[k].lines();
    }
    return {};
}

Recording joinStretches(StretchPlan& plan) {
    std::int64_t linesBefore = 0;
    Recording recording = plan.parsers[0].take();
    for (std::size_t k = 1; k < plan.parsers.size(); ++k) {
        linesBefore += plan.parsers[k - 1].lines();
        Recording part = plan.parsers[k].take(linesBefore);
        for (std::size_t c = 0; c < recording.columns.size(); ++c) {
            std::vector<double>& into = recording.columns[c].values;
            const std::vector<double>& from = part.columns[c].values;
            into.insert(into.end(), from.begin(), from.end());
        }
        for (std::int64_t row : part.wideRows)
            recording.wideRows.push_back(recording.rowCount + row);
        recording.rowCount += part.rowCount;
        for (std::string& w : part.warnings) recording.warnings.push_back(std::move(w));
    }
    return recording;
}

void attachEvents(const std::string& path, Recording& recording) {
    std::string eventsError;
    if (std::optional<std::string> text = readEventsFile(recordingEventsPath(path), eventsError)) {
        RecordingEventsRead events = parseRecordingEvents(*text);
        if (events.error.empty())
            recording.events = std::move(events.events);
        else
            eventsError = events.error;
    }
    if (!eventsError.empty())
        recording.warnings.push_back("events file: " + eventsError);
}

RecordingRead readOpenRecording(const std::string& path, int fd, std::uint64_t total,
                                const RecordingProgress& progress,
                                const RecordingReadLimits& limits) {
    const std::size_t pieceBytes = std::max<std::size_t>(limits.pieceBytes, 1);
    RecordingRead read;
    // The header first: every stretch needs to know the columns.
    StretchPlan plan;
    if (!planStretches(fd, total, pieceBytes, limits, plan, read.error))
        return read;
    const StretchesRead stretches = readStretches(fd, total, pieceBytes, plan, progress);
    if (stretches.abandoned) {
        read.error = "abandoned";
        return read;
    }
    read.error = firstFault(plan, stretches.errors);
    if (!read.error.empty())
        return read;
    Recording recording = joinStretches(plan);
    attachEvents(path, recording);
    read.recording = std::move(recording);
    return read;
}

}  // namespace

}  // namespace rovanta
