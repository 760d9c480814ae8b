/*
 * Turns the JSON kept beside a recording into row marks and a status line. readStepFileBeside
 * passes the file's bytes to parseStepFile, which gives up on the whole text only when the loop,
 * step row or rate is unusable; other gaps become empty text, NaN or an absent optional.
 * stepRowMarks and stepFileSummary work from that result, so they need no JSON checks of their
 * own.
 */
#include "pages/viewer/step_file.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/localizations.h"
#include "motor/step_recording.h"

namespace rovanta {

namespace {

constexpr std::size_t kMaxStepFileBytes = 1 << 20;

// A missing key yields an undefined value, which fails isDouble just as a wrong type does, so both
// come back absent.
std::optional<double> number(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::string text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().toStdString() : std::string();
}

// Adding 0.0 turns negative zero into plain zero, so an exact -0.0 prints without its sign. Text
// beyond 63 characters is cut.
std::string fixed(double v, int places) {
    char out[64];
    std::snprintf(out, sizeof out, "%.*f", places, v + 0.0);
    return out;
}

}  // namespace

std::optional<StepFile> parseStepFile(std::string_view json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    StepFile s;
    s.loop = text(o, "loop");
    if (s.loop != "speed" && s.loop != "torque" && s.loop != "position")
        return std::nullopt;
    const auto row = number(o, "stepRow");
    // The upper bound stays below 2^53, where doubles still hold whole numbers exactly, and keeps
    // the cast to int64 in range. A fraction is dropped: 12.7 becomes row 12.
    if (!row || *row < 0 || *row > 9e15)
        return std::nullopt;
    s.stepRow = static_cast<std::int64_t>(*row);
    // The CSV holds every record: its rows follow the record rate of the clock the step used.
    const bool drive = text(o, "rateFrom") == "drive";
    const auto rate = number(o, drive ? "recordRateFromDrive" : "recordRateFromHost");
    const auto fallback = number(o, "sampleRateHz");
    // A rate that is present but zero or negative also falls back to sampleRateHz.
    s.rowsPerSecond = rate && *rate > 0 ? *rate : fallback.value_or(0);
    if (!(s.rowsPerSecond > 0))
        return std::nullopt;
    s.unit = text(o, "unit");
    s.end = text(o, "end");
    // NaN stands for a missing target; the summary shows it as "?".
    s.target = number(o, "target").value_or(NAN);
    s.previousTarget = number(o, "previousTarget").value_or(NAN);
    const QJsonValue metrics = o.value(QLatin1String("metrics"));
    if (metrics.isObject()) {
        const QJsonObject m = metrics.toObject();
        s.verdict = text(m, "verdict");
        s.at10 = number(m, "at10S");
        s.at90 = number(m, "at90S");
        s.settlingTime = number(m, "settlingTimeS");
        s.riseTime = number(m, "riseTimeS");
        s.delay = number(m, "delayS");
        s.overshootPercent = number(m, "overshootPercent");
        s.steadyStateError = number(m, "steadyStateError");
        s.peakCurrent = number(m, "peakCurrentA");
    }
    return s;
}

std::optional<StepFile> readStepFileBeside(const std::string& csvPath) {
    std::ifstream in(stepJsonPathOf(csvPath), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    // The last short read fails the stream yet still leaves bytes, hence the gcount test: 5000
    // bytes arrive as 4096, then 904, and the next read ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (content.size() > kMaxStepFileBytes)
            return std::nullopt;
    }
    return parseStepFile(content);
}

std::vector<StepRowMark> stepRowMarks(const CBLocalizations& texts, const StepFile& s) {
    const double at = static_cast<double>(s.stepRow);
    std::vector<StepRowMark> marks = {{at, texts.toLocal("阶跃")}};
    // Times count from the step: with stepRow 1000 and 500 rows per second, 0.02 s lands on row
    // 1010. Absent or negative times get no mark.
    auto add = [&](const std::optional<double>& t, std::string label) {
        if (t && *t >= 0)
            marks.push_back({at + *t * s.rowsPerSecond, std::move(label)});
    };
    add(s.at10, "10 %");
    add(s.at90, "90 %");
    add(s.settlingTime, texts.toLocal("已稳定"));
    return marks;
}

std::string stepFileSummary(const CBLocalizations& texts, const StepFile& s) {
    auto ms = [](const std::optional<double>& t) {
        return t ? fixed(*t * 1e3, 1) + " ms" : std::string("—");
    };
    std::string line = texts.toLocal("阶跃") + " " + s.loop + " " +
                       (std::isfinite(s.previousTarget) ? fixed(s.previousTarget, 3) : "?") + "→" +
                       (std::isfinite(s.target) ? fixed(s.target, 3) : "?") + " " + s.unit;
    // Without a verdict the line closes with how the step ended, leaving out the figures.
    if (s.verdict.empty())
        return line + ": " + s.end;
    line += ": " + texts.toLocal("上升时间") + " " + ms(s.riseTime) + ", " + texts.toLocal("超调") +
            " " + (s.overshootPercent ? fixed(*s.overshootPercent, 1) + " %" : std::string("—")) +
            ", " + texts.toLocal("调节时间") + " " + ms(s.settlingTime) + " (" + s.verdict + ")";
    return line;
}

}  // namespace rovanta
