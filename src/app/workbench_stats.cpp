/*
 * Gathers counts from the motor, its link, the recorder and the chart redraw times into one JSON
 * object, and keeps a file of it up to date. The file object arms a timer when built; each firing
 * writes and then arms the next, and the destructor writes a last time. The figures are read
 * afresh for each write, so the home state and the loop must outlive the file object.
 */
#include "app/workbench_stats.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include "link/motor_control_protocol.h"
#include "pages/home/home_page_state.h"
#include "records/debug_logger.h"
#include "ui/charts/time_line_chart.h"

namespace rovanta {

namespace {

constexpr Micros kWriteEvery = 1 * kSeconds;

// Appends `"name": value` with the separator the previous field needs.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : _out(out) { _out += "{"; }
    JsonObject& number(std::string_view name, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", value);
        return raw(name, text);
    }
    JsonObject& count(std::string_view name, std::uint64_t value) {
        return raw(name, std::to_string(value));
    }
    // Escapes quotes and backslashes and leaves out control characters, so a"b becomes a\"b and a
    // line break vanishes.
    JsonObject& text(std::string_view name, std::string_view value) {
        std::string quoted = "\"";
        for (char c : value) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            // Compared as unsigned: where char is signed, the non-ASCII bytes of a UTF-8 path are
            // negative and would be dropped.
            if (static_cast<unsigned char>(c) >= 0x20)
                quoted += c;
        }
        return raw(name, quoted + "\"");
    }
    // `value` goes in as it stands, so it must already be JSON: a number, true, or a whole object
    // such as the link's health.
    JsonObject& raw(std::string_view name, std::string_view value) {
        _out += _first ? "\n  \"" : ",\n  \"";
        _first = false;
        _out.append(name);
        _out += "\": ";
        _out.append(value);
        return *this;
    }
    void close() { _out += "\n}"; }

private:
    std::string& _out;
    bool _first = true;
};

}  // namespace

std::string workbenchStatsJson(HomePageState& home, Micros now, Micros startedAt) {
    Motor& motor = home.motor();
    const MotorControlProtocol& link = std::as_const(motor).link();
    const DataLogger& recorder = home.dataLogger();
    const RedrawTimes& redraws = TimeLineChart::redrawTimes();

    std::string out;
    JsonObject o(out);
    // Dividing as double keeps the fraction: one and a half seconds gives 1.5.
    o.number("uptimeS", static_cast<double>(now - startedAt) / kSeconds)
        .raw("link", linkHealthJson(link.health, now, link.activeTransportName()))
        .count("recordsDecoded", motor.dataLogRecordsDecoded())
        .count("recordsCharted", static_cast<std::uint64_t>(home.sampleCount))
        .count("rowsAccepted", recorder.rowsAccepted())
        .count("rowsWritten", recorder.rowsWritten())
        .count("rowsDropped", recorder.rowsDropped())
        .text("recordingFile", recorder.logFilePath())
        .raw("running", home.session().running() ? "true" : "false")
        .count("motorState", static_cast<std::uint64_t>(home.session().motorState()))
        .count("faultCode", static_cast<std::uint64_t>(home.session().faultCode()))
        .count("chartRedraws", redraws.count())
        .number("chartRedrawMedianMs", redraws.percentileMs(0.5))
        .number("chartRedrawP99Ms", redraws.percentileMs(0.99));
    o.close();
    return out + "\n";
}

WorkbenchStatsFile::WorkbenchStatsFile(EventLoop& loop, HomePageState& home, std::string path)
    : _loop(loop), _home(home), _path(std::move(path)), _startedAt(loop.now()) {
    schedule();
}

WorkbenchStatsFile::~WorkbenchStatsFile() {
    // Stopped before the last write, so no firing can reach an object that is going.
    _timer.cancel();
    write();
}

void WorkbenchStatsFile::schedule() {
    _timer.start(_loop, kWriteEvery, [this] {
        write();
        schedule();
    });
}

bool WorkbenchStatsFile::write() {
    const std::string text = workbenchStatsJson(_home, _loop.now(), _startedAt);
    const std::string temporary = _path + ".part";
    bool ok = false;
    if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose() stands first so that the file is closed even after a short write. It also
        // flushes what is buffered, so a full disk may show only here.
        ok = std::fclose(f) == 0 && ok;
        // Renamed only when the whole text was written: a failed write leaves the previous
        // statistics in place.
        ok = ok && std::rename(temporary.c_str(), _path.c_str()) == 0;
    }
    // Logs the first failure of a run of them; a write that succeeds resets this, so a later
    // failure is logged again.
    if (!ok && !_failed)
        DebugLogger::w("cannot write the statistics to " + _path);
    _failed = !ok;
    return ok;
}

}  // namespace rovanta
