#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/signal.h"
#include "motor/motor.h"
#include "motor/recording_session.h"
#include "records/data_logger.h"
#include "records/log_file_sender.h"
#include "ui/charts/time_line_chart_state.h"

namespace rovanta {

class CBLocalizations;
class DesktopServices;
class MotorControlProtocol;
class Notifier;
class PreferencesStore;

// The four charts of the home page, in grid order.
enum class HomeChart { currents = 0, dq, speed, angle };
inline constexpr int kHomeChartCount = 4;

// One data-log batch for the four charts: per chart, one sample list per series.
using HomeChartBatch = std::array<std::vector<std::vector<TimeSamples>>, kHomeChartCount>;

// The control modes of the navigation bar.
inline constexpr int kSpeedMode = 0;
inline constexpr int kTorqueMode = 1;
inline constexpr int kPositionMode = 2;
inline constexpr int kMitMode = 3;

// The home page's state: owns the one Motor, the data logger and the recording session for the
// whole run, adapts the drive's events (decoded by RuntimeStatus, the run and its recording told by
// RecordingSession) into live values for the screen, and holds the handlers of the home screen's
// controls (start and stop, mode, targets, side pages, recording).
//
// The screen listens to `view`: each live value has an event of its own, so a value arriving
// several times a second reaches only the controls that show it, and a control that is not on
// screen simply is not listening. `rebuild` asks for the whole page anew (running state,
// temperatures, mode, ranges, side pages). Everything runs on the event loop's thread.
class HomePageState {
public:
    struct ViewEvents {
        Signal<> rebuild;
        Signal<int> motorState;                   // the status button's updateStatus
        Signal<const std::string&> powerText;     // "120W"
        Signal<const std::string&> voltageText;   // "24.0V"
        Signal<double> powerLevel;                // 0 to 1
        Signal<double> speedRef, speedMeas;       // rpm, every speed gauge
        Signal<double> torqueRef, torqueMeas;     // N·m, every torque gauge
        Signal<double, double> torqueRefMeas;     // (ref, meas) in one redraw
        Signal<double> posMeasDegrees;            // 0 ≤ d < 360, every position gauge
        Signal<> chartSeries;                     // the charts take chartSeriesNames() anew
        Signal<const HomeChartBatch&> chartData;  // appended to the charts
        // Something happened at this sample (the charts' x): a marker on every chart.
        Signal<std::int64_t, const std::string&> chartMarker;
        Signal<int> openSidePage;  // 0 the parameters page, 1 the right page
    };
    ViewEvents view;

    // An angle as the position dials show it: rad to degrees, reduced to 0 ≤ d < 360.
    [[nodiscard]] static double dialDegrees(double rad);
    // An angle as the angle chart plots MA: reduced to 0 ≤ a < 2π, whatever the sign of the turns.
    [[nodiscard]] static double chartAngle(double rad);

    // What a press on the status button does in a motor state: start the motor when idle, stop it
    // while it runs, acknowledge a fault; nothing in the states the drive passes through by itself.
    enum class StatusButtonAction { none, start, stop, acknowledgeFault };
    [[nodiscard]] static StatusButtonAction statusButtonAction(int state);
    // The status button's tooltip: what a press does now, then what it does in each state.
    [[nodiscard]] static std::string statusButtonHint(const CBLocalizations& texts, int state);

    HomePageState(EventLoop& loop, const CBLocalizations& texts, Notifier& notifier,
                  DesktopServices& desktop, std::unique_ptr<MotorControlProtocol> link,
                  std::shared_ptr<PreferencesStore> store,
                  std::unique_ptr<FileJobQueue> fileJobs = nullptr);
    ~HomePageState();
    HomePageState(const HomePageState&) = delete;
    HomePageState& operator=(const HomePageState&) = delete;

    // --- what the layout reads when it builds ---
    [[nodiscard]] Motor& motor() { return *m1; }
    [[nodiscard]] DataLogger& dataLogger() { return *_dataLogger; }
    // The run as the drive reports it (motor state, running, fault code), the data-log signals
    // and the recording switch.
    [[nodiscard]] const RecordingSession& session() const { return *_session; }
    [[nodiscard]] RecordingSession& session() { return *_session; }
    [[nodiscard]] std::vector<std::string> chartSeriesNames(HomeChart chart) const;
    // "31/28°C" while running, empty otherwise; and its colour from light green to light red.
    [[nodiscard]] std::string temperatureText() const;
    [[nodiscard]] static std::uint32_t temperatureColour(int high, int low);
    [[nodiscard]] std::string powerTextNow() const;
    [[nodiscard]] std::string voltageTextNow() const;

    // --- handlers of the controls ---
    void _onButtonStartStop();
    // Esc, from any screen: the stop command at once, without the ramp of the stop button; an
    // error toast and a log line say so. Refused with a warning toast while there is no link.
    void emergencyStop();
    void onStatusButton();
    void onModeChanged(int mode);
    void onSpeedTarget(double rpm);
    void onTorqueTarget(double nm);
    void onPositionTarget(double degrees);
    void onPositionFollow(double degrees);
    void onBottomButton(int index);
    void onParasPageOpened(bool opened);
    void onRightPageOpened();
    void onLogEnabled(bool enabled);
    void onShareFiles(const std::vector<std::string>& paths);
    void onMailFiles(const std::vector<std::string>& paths);

    // --- steps, public for the tests ---
    void _loadRampDuration();
    void _saveDataLogCfgPrefs(const std::vector<int>& list);
    void _onDataLogCfgChanged(const std::vector<int>& list);
    void _configChartDataSeries();
    void onRuntimeStatus();
    void onDataLog(const DataLogRecords& rows);
    void onParametersRetrieved();

    // --- fields ---
    std::unique_ptr<Motor> m1;
    std::shared_ptr<PreferencesStore> prefs;
    double speedRef = 0, speedMeas = 0, maxSpeed = 500;
    double torqueRef = 0, torqueMeas = 0, maxTorque = 180;
    double posRef = 0, posMeas = 0;
    double busVoltage = 0, motorPower = 0, powerRatio = 0;
    int tempHigh = 25, tempLow = 25;
    std::int64_t speedRampDuration = 100, torqueRampDuration = 100, posRampDuration = 500;
    Micros lastSpeedRampTime = 0, lastTorqueRampTime = 0;
    int controlMode = kSpeedMode;
    std::int64_t sampleCount = 0;
    int parasTab = 0;
    bool isPortrait = true;

private:
    void onPreferencesReady(std::shared_ptr<PreferencesStore> store);
    void onFaultTick();
    void onFault(std::int64_t code, const std::string& text);
    void after(Micros delay, std::function<void()> task);
    // True, and `lastRampTime` moved to now, when at least `durationMs` passed since the last ramp.
    [[nodiscard]] bool rampDue(Micros& lastRampTime, std::int64_t durationMs);

    EventLoop& _loop;
    const CBLocalizations& _texts;
    Notifier& _notifier;
    std::unique_ptr<DataLogger> _dataLogger;
    std::unique_ptr<LogFileSender> _logFiles;
    std::unique_ptr<RecordingSession> _session;
    TimerHandle _faultTimer;
    Signal<>::Connection _onConnected, _onParameters, _onRuntime;
    Signal<bool>::Connection _onLinkState;
    Signal<const DataLogRecords&>::Connection _onDataLog;
    Signal<int>::Connection _onMotorState;
    Signal<bool>::Connection _onRunning;
    Signal<std::int64_t, const std::string&>::Connection _onFault;
    Signal<const std::string&, const std::string&>::Connection _onMarked;
    LifeGuard _guard;  // last: nothing it let through runs while the fields above go
};

}  // namespace rovanta
