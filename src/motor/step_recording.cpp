/*
 * Turns a finished step into its files on disk. `StepSaver::save` runs on the loop and queues the
 * work in an order that matters: the folder, then the logger's CSV and events files through
 * `recordStep`, then the JSON text from `stepJson`. The last job posts its result back to the
 * loop, where the save's number finds the waiting callback. File jobs work on copies, while the
 * table of callbacks is touched on the loop alone, so it needs no lock.
 */
#include "motor/step_recording.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/desktop_services.h"
#include "base/json_text.h"
#include "base/text_forms.h"
#include "records/data_logger.h"

namespace rovanta {

namespace {

// A real in the number text form; JSON has no NaN or infinity: those are null.
std::string real(double v) {
    return std::isfinite(v) ? formatReal(v) : "null";
}
std::string real(const std::optional<double>& v) {
    return v ? real(*v) : "null";
}

}  // namespace

std::string stepRecordingPath(const std::string& documentsFolder, Micros wallClock) {
    return joinPath(
        documentsFolder,
        {"Rovanta", "datalog", "step" + timestampForFileName(documentsFolder, wallClock) + ".csv"});
}

// "a/step1.csv" gives "a/step1.step.json"; a path without the ending keeps its whole name before
// ".step.json". The size test leaves a path that is just ".csv" whole, so its stem is not empty.
std::string stepJsonPathOf(const std::string& csvPath) {
    const std::string stem = csvPath.size() > 4 && csvPath.ends_with(".csv")
                                 ? csvPath.substr(0, csvPath.size() - 4)
                                 : csvPath;
    return stem + ".step.json";
}

std::string stepRecordingHeader(const std::vector<int>& signalIds) {
    std::string header;
    for (std::size_t i = 0; i < signalIds.size(); ++i) {
        if (i > 0)
            header += ",";
        header += regId2String(signalIds[i]);
    }
    return header + "\r\n";
}

std::string stepJson(const StepOutcome& o) {
    const StepCapture& c = o.capture;
    std::string j = "{\n";
    // Appends one member to the text. `value` must already be JSON, so strings go through
    // jsonString first; `last` leaves out the comma, which JSON does not allow before a closing
    // brace.
    auto field = [&](const char* name, const std::string& value, bool last = false) {
        j += "  " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
    };
    field("loop", jsonString(stepLoopName(o.request.loop)));
    field("unit", jsonString(stepLoopUnit(o.request.loop)));
    field("target", real(o.request.target));
    field("previousTarget", real(o.previousTarget));
    field("holdMs", formatInt(o.request.hold / kMillis));
    field("returnMs", formatInt(o.request.returnMs));
    field("time", jsonString(o.wallClock > 0 ? formatTimestamp(o.wallClock) : ""));
    field("end", jsonString(stepEndName(o.end)));
    field("message", jsonString(o.message));
    std::string names = "[";
    for (std::size_t i = 0; i < c.signalIds.size(); ++i)
        names += (i ? ", " : "") + jsonString(regId2String(c.signalIds[i]));
    field("signals", names + "]");
    // The number of records before the step, which is also the index of the first one after it:
    // with 200, rows 0 to 199 come before the step.
    field("stepRow", formatInt(static_cast<long long>(c.stepRecord)));
    field("stepAt", real(c.stepAt));
    field("sampleRateHz", real(c.sampleRateHz));
    field("recordRateFromDrive", real(c.recordRateFromDrive));
    field("recordRateFromHost", real(c.recordRateFromHost));
    field("rateFrom", jsonString(c.rateFromDrive ? "drive" : "host"));
    field("lostRecords", formatInt(static_cast<long long>(c.lostRecords)));
    // Both branches write "metrics" as the last member, so a member added to the object belongs
    // above this test.
    if (!o.metrics) {
        field("metrics", "null", true);
    } else {
        const StepMetrics& m = *o.metrics;
        std::string n = "{\n";
        auto item = [&](const char* name, const std::string& value, bool last = false) {
            n += "    " + jsonString(name) + ": " + value + (last ? "\n" : ",\n");
        };
        item("verdict", jsonString(stepVerdictName(m.verdict)));
        item("startValue", real(m.startValue));
        item("finalValue", real(m.finalValue));
        item("delayS", real(m.delay));
        item("riseTimeS", real(m.riseTime));
        item("overshootPercent", real(m.overshootPercent));
        item("settlingTimeS", real(m.settlingTime));
        item("steadyStateError", real(m.steadyStateError));
        item("peakCurrentA", real(m.peakCurrent));
        item("bandHalfWidth", real(m.band));
        item("at10S", real(m.at10));
        item("at90S", real(m.at90), true);
        field("metrics", n + "  }", true);
    }
    return j + "}\n";
}

std::string writeTextFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as they are in `text`. The pointer closes the file on the
    // early return below, after the reason has been read from errno, so closing cannot change the
    // message.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file)
        return std::strerror(errno);
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return std::strerror(errno);
    // Closed by hand because buffered bytes may reach the disk only now, and a full disk may show
    // first in this result. The release keeps the pointer from closing the file a second time.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0)
        return std::strerror(errno);
    return {};
}

void recordStep(DataLogger& logger, const std::string& csvPath, const StepOutcome& outcome) {
    const StepCapture& c = outcome.capture;
    logger.createAt(csvPath, stepRecordingHeader(c.signalIds));
    // Held to the number of records, so the iterators below stay in range. With 1000 records and
    // the step at 200, 200 rows go before the event and 800 after it; with the step at 1500, all
    // 1000 go before and the second batch is empty.
    const auto split = static_cast<std::ptrdiff_t>(std::min(c.stepRecord, c.records.size()));
    logger.log(DataLogRecords(c.records.begin(), c.records.begin() + split));
    // Logged between the two batches, so that the event falls at the row where the step was sent.
    // The text reads like "speed 0.0 -> 500.0 rpm, hold 600 ms".
    logger.logEvent("step", stepLoopName(outcome.request.loop) + " " +
                                formatReal(outcome.previousTarget) + " -> " +
                                formatReal(outcome.request.target) + " " +
                                stepLoopUnit(outcome.request.loop) + ", hold " +
                                formatInt(outcome.request.hold / kMillis) + " ms");
    logger.log(DataLogRecords(c.records.begin() + split, c.records.end()));
    logger.logEvent("end", stepEndName(outcome.end) + ": " + outcome.message);
}

StepSaver::StepSaver(EventLoop& loop, DesktopServices& desktop, std::unique_ptr<FileJobQueue> jobs)
    : _loop(loop), _desktop(desktop), _logger(loop, desktop, std::move(jobs)) {}

StepSaver::~StepSaver() = default;

// True means that `done` has been called or is left to the queued jobs. Without a documents folder
// it runs before this returns, so a caller must be ready for its answer inside the call.
bool StepSaver::save(const StepOutcome& outcome, Done done) {
    if (outcome.capture.records.empty())
        return false;
    const auto docs = _desktop.documentsFolder();
    if (!docs) {
        done({}, "the documents folder is not available");
        return true;
    }
    const std::string csv =
        stepRecordingPath(*docs, outcome.wallClock > 0 ? outcome.wallClock : _loop.wallClock());
    const std::string folder = std::filesystem::path(csv).parent_path().string();
    // Queued before the logger is given its file, since `recordStep` needs the folder to exist.
    // The error code is dropped here: without the folder the JSON cannot be written either, and
    // that reason reaches `done`.
    _logger.afterFileJobs([folder] {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    });
    recordStep(_logger, csv, outcome);
    // The JSON goes to the disk after the logger's jobs; by the time the answer is back on the
    // loop the logger knows whether its files failed.
    const std::uint64_t id = _next++;
    _waiting.emplace(id, std::move(done));
    auto tell = _guard.wrap([this, id, csv](const std::string& why) {
        auto it = _waiting.find(id);
        if (it == _waiting.end())
            return;
        // Taken out of the table before the call, so a `done` that starts another save finds this
        // one already finished.
        Done waiting = std::move(it->second);
        _waiting.erase(it);
        // The logger's own failure comes first; the JSON's reason is told, with its path, when the
        // logger reports none.
        std::string trouble = _logger.failure();
        if (trouble.empty() && !why.empty())
            trouble = stepJsonPathOf(csv) + ": " + why;
        waiting(csv, trouble);
    });
    EventLoop* loop = &_loop;
    // The JSON text is built now, on the loop, because `outcome` is a reference that may be gone
    // when the job runs. The job holds the loop's pointer and not the saver's, and posts `tell`
    // because the table and the logger's state belong to the loop's thread.
    _logger.afterFileJobs([loop, csv, json = stepJson(outcome), tell] {
        const std::string why = writeTextFile(stepJsonPathOf(csv), json);
        loop->post([tell, why] { tell(why); });
    });
    return true;
}

}  // namespace rovanta
