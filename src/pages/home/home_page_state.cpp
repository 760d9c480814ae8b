/*
 * Holds the home page's live values and turns the user's actions into motor commands. Status
 * updates and streamed rows come in from the motor object m1, are compared with the stored values,
 * and leave as notifications on the signals of `view`, so the page need not poll. Both paths also
 * feed the recording session, which owns the run state, the fault code and the signal layout that
 * decides which column of a row holds which signal. Handlers at the end send ramps, starts and
 * stops to m1, and mark events in the session. Preferences may arrive late, so code that uses them
 * outside their arrival handler checks for null first.
 */
#include "pages/home/home_page_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/text_forms.h"
#include "motor/data_log.h"
#include "motor/drive_names.h"
#include "motor/output_shaft.h"
#include "motor/runtime_status.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// A ramp's target as the chart's marker names it: one decimal, no "-0.0".
std::string formatTarget(double value) {
    // Values that would round to zero are replaced by a positive zero first: -0.04 gives "0.0",
    // while -0.3 stays "-0.3".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::abs(value) < 0.05 ? 0.0 : value);
    return text;
}

// The same 800 ms in two units: the loop's timer takes Micros, the motor's ramps take
// milliseconds. Change both together, or the stop would come before the ramp ends or lag behind
// it.
constexpr Micros kStopRampTime = 800 * kMillis;
constexpr std::int64_t kStopRampMs = 800;

// A live value counts as changed beyond this difference.
bool changed(double now, double before) {
    // A NaN on either side compares false, so it counts as unchanged and raises no notification.
    return std::abs(now - before) > 1e-8;
}

// snprintf bounds the write to the buffer, so a huge value is cut short rather than overrunning
// it.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The value of a signal in a row by its column; a signal that is not streamed, or a row too
// short for it, stops the batch like any unreadable row.
double valueAt(const DataLogRecord& row, std::optional<std::size_t> column) {
    // Throwing instead of returning a default lets the catch in onDataLog hold the whole batch
    // back from the charts, so no invented zeros are plotted.
    if (!column)
        throw std::out_of_range("signal not in the data log");
    return toDouble(row.at(*column));
}

}  // namespace

// Folds an angle in radians into 0 up to but not including 360 degrees. fmod keeps the sign of its
// input, so -π/2 first gives -90 and then 270.
double HomePageState::dialDegrees(double rad) {
    double d = std::fmod(rad * 360.0 / (2 * std::numbers::pi), 360.0);
    if (d < 0)
        d += 360.0;
    // Adding 360 to a tiny negative remainder can round to exactly 360, which must show as 0 to
    // stay within the range.
    return d >= 360.0 ? 0.0 : d;
}

// The radian counterpart of dialDegrees, giving 0 up to but not including 2π: -π/2 becomes 3π/2.
// The angle chart plots this, while the dial gets degrees.
double HomePageState::chartAngle(double rad) {
    constexpr double kTurn = 2 * std::numbers::pi;
    double a = std::fmod(rad, kTurn);
    if (a < 0)
        a += kTurn;
    // A remainder a hair below zero comes back as a whole turn.
    return a >= kTurn ? 0.0 : a;
}

// The order of construction matters: the log sender and the session hold on to the data logger,
// and the preferences callback uses the session, the log sender and m1, so all of them exist
// before whenReady is called. The motor's events are connected last, when everything their
// handlers touch is in place.
HomePageState::HomePageState(EventLoop& loop, const CBLocalizations& texts, Notifier& notifier,
                             DesktopServices& desktop, std::unique_ptr<MotorControlProtocol> link,
                             std::shared_ptr<PreferencesStore> store,
                             std::unique_ptr<FileJobQueue> fileJobs)
    : _loop(loop), _texts(texts), _notifier(notifier) {
    // The ramp clocks start at construction, so the first speed or torque target is sent as a ramp
    // only if a full ramp duration has passed since then.
    lastSpeedRampTime = lastTorqueRampTime = loop.now();
    _dataLogger = std::make_unique<DataLogger>(loop, desktop, std::move(fileJobs));
    _logFiles = std::make_unique<LogFileSender>(loop, desktop, *_dataLogger);
    // The full stream brings a batch every few milliseconds; the disk gets them ten times a second.
    _dataLogger->setWriteInterval(100 * kMillis);
    // A recording that ends by itself must not go unnoticed while the switch still shows on.
    _dataLogger->onRecordingStopped = [this](const std::string& path) {
        _notifier.errorToast(_texts.toLocal("LOG文件写入出错, 记录已停止") + " (" + path + ")");
    };
    _session = std::make_unique<RecordingSession>(*_dataLogger, texts);
    _onMotorState =
        _session->events.motorState.connect([this](int s) { view.motorState.notify(s); });
    _onRunning = _session->events.running.connect([this](bool) { view.rebuild.notify(); });
    _onFault = _session->events.fault.connect(
        [this](std::int64_t code, const std::string& text) { onFault(code, text); });
    // The marker takes sampleCount as its place on the x axis, which is the number the next
    // streamed row will get, so it stands right after the samples already plotted.
    _onMarked =
        _session->events.marked.connect([this](const std::string&, const std::string& text) {
            view.chartMarker.notify(sampleCount, text);
        });
    // 1. The Motor, with this page's texts.
    m1 = std::make_unique<Motor>(loop, texts, notifier, desktop, std::move(link));
    // 2. The preferences, when the store is ready; the rest does not wait for them.
    if (store) {
        auto* raw = store.get();
        // The lambda keeps its own shared pointer, so the store stays alive until the callback has
        // handed it to onPreferencesReady.
        raw->whenReady(_guard.wrap([this, store] { onPreferencesReady(store); }));
    }
    // 3. While a fault is present its name is shown every second.
    _faultTimer.startPeriodic(loop, 1 * kSeconds, [this] { onFaultTick(); });
    // 4. The drive's events.
    _onConnected = m1->events.connected.connect(
        [this] { after(80 * kMillis, [this] { _onDataLogCfgChanged(_session->signalIds()); }); });
    _onParameters = m1->events.parametersRetrieved.connect([this] { onParametersRetrieved(); });
    _onRuntime = m1->events.runtimeStatus.connect([this] { onRuntimeStatus(); });
    _onLinkState = m1->events.linkState.connect([this](bool up) { _session->onLinkState(up); });
    _onDataLog =
        m1->events.dataLog.connect([this](const DataLogRecords& rows) { onDataLog(rows); });
}

HomePageState::~HomePageState() = default;

// Runs a task once after the delay. The tasks capture `this`, so they go through _guard instead of
// straight to the loop; use this helper for new delayed work too.
void HomePageState::after(Micros delay, std::function<void()> task) {
    _loop.startTimer(delay, _guard.wrap(std::move(task)));
}

// Sets `prefs` first because the two helpers below return at once without it. The signal list
// starts from the session's defaults and is written to the store, so a list saved earlier is not
// read back here. Recording is on unless the store holds "logEnabled" as false.
void HomePageState::onPreferencesReady(std::shared_ptr<PreferencesStore> store) {
    prefs = std::move(store);
    _loadRampDuration();
    _session->setSignals(RecordingSession::defaultSignals());
    _saveDataLogCfgPrefs(_session->signalIds());
    m1->setPrefs(prefs);
    _logFiles->setPreferences(prefs.get());
    after(200 * kMillis, [this] { _configChartDataSeries(); });
    _session->setEnabled(prefs->getBool("logEnabled").value_or(true));
}

// Reads the three ramp durations, in milliseconds. A key that is absent from the store is written
// with the field's present value, so the store then holds an entry for each of them.
void HomePageState::_loadRampDuration() {
    if (!prefs)
        return;
    const std::pair<const char*, std::int64_t*> keys[] = {
        {"speedRampDurationInMs", &speedRampDuration},
        {"torqueRampDurationInMs", &torqueRampDuration},
        {"posRampDurationInMs", &posRampDuration},
    };
    for (const auto& [key, field] : keys) {
        if (auto stored = prefs->getInt(key))
            *field = *stored;
        else
            prefs->setInt(key, *field);
    }
}

// Stores the list twice: as texts under "dataLogCfg", and as one entry per signal holding its
// position. For the ids 5 and 9 the list is "5", "9", and the entry named by regId2String(9) holds
// 1.
void HomePageState::_saveDataLogCfgPrefs(const std::vector<int>& list) {
    if (!prefs)
        return;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list.size(); ++i) {
        texts.push_back(std::to_string(list[i]));
        prefs->setInt(regId2String(list[i]), static_cast<long long>(i));
    }
    prefs->setStringList("dataLogCfg", texts);
}

// Gives the session and the motor the same ids in the same order. onDataLog asks the session for
// each signal's column, so if the two lists differed, values would be read from the wrong columns.
void HomePageState::_onDataLogCfgChanged(const std::vector<int>& list) {
    // A copy: `list` may be the session's own.
    const std::vector<int> ids = list;
    _session->setSignals(ids);
    m1->configDataLog(ids);
    _saveDataLogCfgPrefs(ids);
}

// The order of the names must match the order in which onDataLog fills each chart's lists: "ID" is
// second here because dq[1] receives the ID current.
std::vector<std::string> HomePageState::chartSeriesNames(HomeChart chart) const {
    switch (chart) {
        case HomeChart::currents:
            return {"IA", "IB", "IC"};
        case HomeChart::dq:
            return {"IQ", "ID", "IQref", "IDref"};
        case HomeChart::speed:
            return {"SPD", "SPDref"};
        case HomeChart::angle:
            return {"EA", "MA"};
    }
    return {};
}

void HomePageState::_configChartDataSeries() {
    view.chartSeries.notify();
}

// Runs every second from the fault timer. Code 0 means no fault, and a code the session calls
// stale is not announced again.
void HomePageState::onFaultTick() {
    if (_session->faultCode() != 0 && !_session->faultStale())
        _notifier.errorToast(faultText(_texts, _session->faultCode()));
}

// Code 0 reports that the fault has gone, so it gets a success toast; any other code gets an error
// toast.
void HomePageState::onFault(std::int64_t code, const std::string& text) {
    if (code != 0)
        _notifier.errorToast(text);
    else
        _notifier.successToast(text);
}

void HomePageState::onRuntimeStatus() {
    // Each reading is optional. One that is absent leaves the stored value and the display as they
    // were.
    const RuntimeStatus status = RuntimeStatus::of(*m1);
    // 1. The motor state, and with it the run, its recording and the faults.
    _session->onStatus(status);
    // 2. Bus voltage.
    if (status.busVoltage) {
        const double volts = *status.busVoltage;
        if (changed(volts, busVoltage)) {
            // Stored before the notification because voltageTextNow formats the member; the other
            // way round, the page would show the previous voltage. The power text below follows
            // the same order.
            busVoltage = volts;
            view.voltageText.notify(voltageTextNow());
        }
        busVoltage = volts;
    }
    // 3. Speed reference.
    if (status.speedRef) {
        const double v = *status.speedRef;
        // Here the new value travels in the notification itself, so it can be stored afterwards.
        if (changed(v, speedRef))
            view.speedRef.notify(v);
        speedRef = v;
    }
    // 4. Measured speed.
    if (status.speedMeas) {
        const double v = *status.speedMeas;
        if (changed(v, speedMeas))
            view.speedMeas.notify(v);
        speedMeas = v;
    }
    // 5. Power, and its share of the nominal power.
    if (status.power) {
        const double w = *status.power;
        if (changed(w, motorPower)) {
            motorPower = w;
            view.powerText.notify(powerTextNow());
        }
        motorPower = w;
        // The unclamped ratio is kept for comparison, while the page receives 0 to 1: at 1.2 times
        // the nominal power the level shown is 1.0.
        const double ratio = rovanta::powerRatio(w, m1->driveParameters());
        if (changed(ratio, powerRatio))
            view.powerLevel.notify(std::clamp(ratio, 0.0, 1.0));
        powerRatio = ratio;
    }
    // 6. Temperatures.
    if (status.temperatures) {
        const auto [high, low] = *status.temperatures;
        // Compared exactly, without the tolerance used for the other readings. A change rebuilds
        // the page, which costs more than updating one text, so equal readings must not get past
        // this test.
        if (high != tempHigh || low != tempLow) {
            tempHigh = high;
            tempLow = low;
            view.rebuild.notify();
        }
    }
    // 7. Position.
    if (status.position) {
        // posMeas stays in radians and is not folded; only the notification is converted to dial
        // degrees.
        const double v = *status.position;
        if (changed(v, posMeas))
            view.posMeasDegrees.notify(dialDegrees(v));
        posMeas = v;
    }
    // 8. and 9. Torque reference and measured torque, from their currents.
    if (status.torqueRef) {
        const double torque = *status.torqueRef;
        if (changed(torque, torqueRef))
            view.torqueRef.notify(torque);
        torqueRef = torque;
    }
    if (status.torqueMeas) {
        const double torque = *status.torqueMeas;
        if (changed(torque, torqueMeas))
            view.torqueMeas.notify(torque);
        torqueMeas = torque;
    }
}

// Turns a batch of rows into chart points and dial values. If a row cannot be read, the loop ends
// there and the charts get nothing from this batch, but the dials still show the values taken from
// the rows before it, and the session receives the whole batch in either case.
void HomePageState::onDataLog(const DataLogRecords& rows) {
    HomeChartBatch batch;
    auto& currents = batch[static_cast<int>(HomeChart::currents)];
    auto& dq = batch[static_cast<int>(HomeChart::dq)];
    auto& speed = batch[static_cast<int>(HomeChart::speed)];
    auto& angle = batch[static_cast<int>(HomeChart::angle)];
    currents.resize(3);
    dq.resize(4);
    speed.resize(2);
    angle.resize(2);
    for (auto* chart : {&currents, &dq, &speed, &angle})
        for (auto& list : *chart) list.reserve(rows.size());
    // Converts a current into output torque; it is fetched once per batch because it depends on
    // the drive's parameters and not on the row.
    const double k = outputTorquePerAmp(m1->driveParameters());
    // Each signal's column in the rows, as the configured signals lay out a record.
    const RecordingSession& session = *_session;
    const auto iaAt = session.column(reg::kIA), ibAt = session.column(reg::kIB),
               iqAt = session.column(reg::kIQ), iqRefAt = session.column(reg::kIQRef),
               idAt = session.column(reg::kID), idRefAt = session.column(reg::kIDRef),
               angleAt = session.column(reg::kElAngle), speedAt = session.column(reg::kElSpeed),
               positionAt = session.column(reg::kPosition);
    // The dials show the batch's last values, once per batch: a dial follows within a frame, and
    // the rows before the last one would only be replaced before they are painted.
    bool torqueChanged = false, speedChanged = false, positionChanged = false;
    bool ok = true;
    try {
        for (const DataLogRecord& row : rows) {
            // The sample number is the x of every point in this row. It keeps counting across
            // batches and is used up even if the row then fails, so x never runs backwards.
            const std::int64_t x = sampleCount++;
            const double ia = valueAt(row, iaAt);
            const double ib = valueAt(row, ibAt);
            currents[0].push_back({x, ia});
            currents[1].push_back({x, ib});
            // The third phase is not read from the row: the three phase currents are taken to add
            // up to zero, so 2 A and -0.5 A give -1.5 A.
            currents[2].push_back({x, -ia - ib});
            dq[0].push_back({x, valueAt(row, iqAt)});
            dq[1].push_back({x, valueAt(row, idAt)});
            dq[2].push_back({x, valueAt(row, iqRefAt)});
            dq[3].push_back({x, valueAt(row, idRefAt)});
            speed[0].push_back({x, valueAt(row, speedAt)});
            // The reference line comes from the stored speedRef, not from the row, so it is flat
            // within a batch.
            speed[1].push_back({x, speedRef});
            angle[0].push_back({x, valueAt(row, angleAt)});
            // The position comes in every sixteenth row only; the others plot the last one.
            const bool hasPosition = positionAt && row.size() > *positionAt;
            // posMeas is updated at the end of each row that carries a position, so later rows in
            // the same batch repeat the newest one.
            const double position = hasPosition ? valueAt(row, positionAt) : posMeas;
            angle[1].push_back({x, chartAngle(position)});

            const double ref = valueAt(row, iqRefAt) * k;
            const double meas = valueAt(row, iqAt) * k;
            // Each row is compared with the one before it and the flag stays set, so a value that
            // changes and returns within the batch still causes a notification.
            torqueChanged |= changed(meas, torqueMeas) || changed(ref, torqueRef);
            torqueMeas = meas;
            torqueRef = ref;

            const double v = valueAt(row, speedAt);
            speedChanged |= changed(v, speedMeas);
            speedMeas = v;

            if (!hasPosition)
                continue;
            const double p = valueAt(row, positionAt);
            positionChanged |= changed(p, posMeas);
            posMeas = p;
        }
    } catch (const std::exception& error) {
        ok = false;
        // Logged without a toast, since batches arrive many times a second.
        DebugLogger::e(_texts.toLocal("解析收到的指标LOG数据出错") + ", error: " + error.what());
    }
    if (torqueChanged)
        view.torqueRefMeas.notify(torqueRef, torqueMeas);
    if (speedChanged)
        view.speedMeas.notify(speedMeas);
    if (positionChanged)
        view.posMeasDegrees.notify(dialDegrees(posMeas));
    if (ok)
        view.chartData.notify(batch);
    _session->onRows(rows);
}

void HomePageState::onParametersRetrieved() {
    const ParameterMap& p = m1->driveParameters();
    const OutputRanges ranges = outputRanges(p);
    // The ranges must be set before the rebuild, which scales the gauges from them.
    maxSpeed = ranges.maxSpeed;
    maxTorque = ranges.maxTorque;
    view.rebuild.notify();
    const std::string text = _texts.toLocal("获取电机参数成功");
    _notifier.successToast(text);
    DebugLogger::i(text + ": " + p.toText());
}

// Empty while the motor is not running; otherwise both readings, such as "45/38°C".
std::string HomePageState::temperatureText() const {
    if (!_session->running())
        return {};
    return std::to_string(tempHigh) + "/" + std::to_string(tempLow) + "°C";
}

std::uint32_t HomePageState::temperatureColour(int high, int low) {
    // The hotter of the two readings decides, with 0 °C or less giving the green end and 100 °C or
    // more the red end.
    const double t = std::clamp(std::max(high, low) / 100.0, 0.0, 1.0);
    constexpr std::uint32_t from = 0xFFA5D6A7, to = 0xFFEF9A9A;
    std::uint32_t colour = 0xFF000000;
    for (int shift : {16, 8, 0}) {
        // Each colour channel is blended separately and rounded. At 50 °C, t is 0.5: red 165 to
        // 239 gives 202, green 214 to 154 gives 184, blue 167 to 154 gives 161, so the result is
        // 0xFFCAB8A1.
        const double a = (from >> shift) & 0xFF;
        const double b = (to >> shift) & 0xFF;
        colour |= static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return colour;
}

std::string HomePageState::powerTextNow() const {
    return fixed(motorPower, 0) + "W";
}

std::string HomePageState::voltageTextNow() const {
    return fixed(busVoltage, 1) + "V";
}

// --- handlers ---

void HomePageState::_onButtonStartStop() {
    // Decides by the session's run state. When stopping, a reference within 0.01 of zero needs no
    // ramp, but the stop still waits the full ramp time.
    if (!_session->running()) {
        m1->startMotor();
        return;
    }
    // Bring the motor down before it stops.
    if (std::abs(speedRef) > 0.01)
        m1->execSpeedRamp(0.0, kStopRampMs);
    if (std::abs(torqueRef) > 0.01)
        m1->execTorqueRamp(0.0, kStopRampMs);
    after(kStopRampTime, [this] { m1->stopMotor(); });
}

// Stops at once, with no ramp down and no delay. Without a connection no command is sent and the
// user is warned, so the press does not appear to have worked.
void HomePageState::emergencyStop() {
    if (!m1->isConnected()) {
        const std::string text = _texts.toLocal("电机未连接, 无法紧急停止!");
        _notifier.warningToast(text);
        DebugLogger::w(text);
        return;
    }
    const std::string text = _texts.toLocal("紧急停止");
    _notifier.errorToast(text);
    DebugLogger::w(text);
    m1->stopMotor();
    _session->mark("emergency-stop", text);
}

// The one place that maps a motor state to a press. Both the tooltip and onStatusButton use it, so
// the hint cannot differ from what the button does.
HomePageState::StatusButtonAction HomePageState::statusButtonAction(int state) {
    switch (state) {
        case motor_state::kIdle:
            return StatusButtonAction::start;
        case motor_state::kRun:
            return StatusButtonAction::stop;
        case motor_state::kFaultNow:
        case motor_state::kFaultOver:
            return StatusButtonAction::acknowledgeFault;
        default:
            return StatusButtonAction::none;
    }
}

std::string HomePageState::statusButtonHint(const CBLocalizations& texts, int state) {
    const char* now = "当前状态下点击无操作";
    switch (statusButtonAction(state)) {
        case StatusButtonAction::start:
            now = "点击启动电机";
            break;
        case StatusButtonAction::stop:
            now = "点击停止电机";
            break;
        case StatusButtonAction::acknowledgeFault:
            now = "点击清除故障";
            break;
        case StatusButtonAction::none:
            break;
    }
    // The first line is for the present state; the four lines after it list every case and are the
    // same in all states.
    std::string hint = texts.toLocal(now);
    for (const char* line :
         {"空闲: 启动电机", "运行: 停止电机", "异常: 清除故障", "其他状态: 无操作"})
        hint += "\n" + texts.toLocal(line);
    return hint;
}

// Stopping from here is immediate, unlike _onButtonStartStop, which ramps down first.
void HomePageState::onStatusButton() {
    switch (statusButtonAction(_session->motorState())) {
        case StatusButtonAction::start:
            m1->startMotor();
            break;
        case StatusButtonAction::stop:
            m1->stopMotor();
            break;
        case StatusButtonAction::acknowledgeFault:
            m1->ackFaultOver();
            break;
        case StatusButtonAction::none:
            break;
    }
}

void HomePageState::onModeChanged(int mode) {
    // Must run before controlMode changes, because it ramps down the quantity the old mode was
    // driving. Leaving any mode other than speed or torque sends no ramp.
    if (_session->running()) {
        if (controlMode == kSpeedMode)
            m1->execSpeedRamp(0.0, kStopRampMs);
        else if (controlMode == kTorqueMode)
            m1->execTorqueRamp(0.0, kStopRampMs);
    }
    controlMode = mode;
    _configChartDataSeries();
    view.rebuild.notify();
    static const char* const kNames[] = {"速度控制模式", "力矩控制模式", "位置控制模式",
                                         "综合控制MIT模式"};
    // The names are indexed by mode, so their order must follow the mode numbers. A mode outside 0
    // to 3 is still stored but shows no toast.
    if (mode >= 0 && mode < 4)
        _notifier.centredInfoToast(_texts.toLocal(kNames[mode]));
}

// Limits ramps to one per duration. With 500 ms and the last ramp at 0, a target at 200 ms is
// refused and one at 600 ms is accepted. The clock moves only on acceptance, so a stream of
// refused targets cannot postpone the next ramp.
bool HomePageState::rampDue(Micros& lastRampTime, std::int64_t durationMs) {
    const Micros now = _loop.now();
    if (now - lastRampTime < durationMs * kMillis)
        return false;
    lastRampTime = now;
    return true;
}

void HomePageState::onSpeedTarget(double rpm) {
    // Stored even when no ramp is due, so the chart's reference line and the stop button's test
    // use the newest target.
    speedRef = rpm;
    if (rampDue(lastSpeedRampTime, speedRampDuration)) {
        m1->execSpeedRamp(rpm, speedRampDuration);
        _session->mark("ramp", _texts.toLocal("速度斜坡至") + " " + formatTarget(rpm) + " rpm");
    }
}

void HomePageState::onTorqueTarget(double nm) {
    // Same rule as for speed, but with its own clock, so a recent speed ramp does not hold back a
    // torque ramp.
    torqueRef = nm;
    if (rampDue(lastTorqueRampTime, torqueRampDuration)) {
        m1->execTorqueRamp(nm, torqueRampDuration);
        _session->mark("ramp", _texts.toLocal("力矩斜坡至") + " " + formatTarget(nm) + " N·m");
    }
}

// Takes degrees and stores radians, so 90 becomes about 1.571. Unlike speed and torque there is no
// limit on how often it sends: each call starts a ramp and leaves a mark.
void HomePageState::onPositionTarget(double deg) {
    posRef = deg * std::numbers::pi / 180;
    m1->execPositionRamp(posRef, posRampDuration);
    _session->mark("ramp", _texts.toLocal("位置斜坡至") + " " + formatTarget(deg) + "°");
}

// Sends the position with a ramp time of 0 and leaves no mark, so frequent calls do not fill the
// recording with markers.
void HomePageState::onPositionFollow(double deg) {
    posRef = deg * std::numbers::pi / 180;
    m1->execPositionRamp(posRef, 0);
}

void HomePageState::onBottomButton(int index) {
    if (index >= 0 && index <= 2) {
        // The tab is chosen before the page is told to open, so it is already right when the page
        // is built. Buttons 0 to 2 share the left page, and 3 opens the right one.
        parasTab = index;
        view.openSidePage.notify(0);
    } else if (index == 3) {
        view.openSidePage.notify(1);
    }
    view.rebuild.notify();
}

void HomePageState::onParasPageOpened(bool opened) {
    if (opened) {
        m1->retrieveParameters();
        return;
    }
    // On closing, the order matters: m1 updates the preferences, the store is reloaded, and then
    // the ramp durations are read again, so values edited on the page apply to the next ramp.
    m1->updateParametesInPrefs();
    if (prefs)
        prefs->reload();
    _loadRampDuration();
}

void HomePageState::onRightPageOpened() {
    view.rebuild.notify();
}

void HomePageState::onLogEnabled(bool enabled) {
    // Saved so that onPreferencesReady finds the choice at the next start; without a store it
    // applies to the present session only.
    if (prefs)
        prefs->setBool("logEnabled", enabled);
    _session->setEnabled(enabled);
}

void HomePageState::onShareFiles(const std::vector<std::string>& paths) {
    // The toast shows the paths before sharing begins, so the user can find the files by hand as
    // well.
    _notifier.warningToast(_texts.toLocal("文件位于下述位置：") + formatList(paths));
    _logFiles->share(paths);
}

void HomePageState::onMailFiles(const std::vector<std::string>& paths) {
    _notifier.warningToast(_texts.toLocal("文件位于下述位置：") + formatList(paths));
    _logFiles->sendMail(paths);
}

}  // namespace rovanta
