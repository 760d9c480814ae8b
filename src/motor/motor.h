#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "base/number.h"
#include "base/signal.h"
#include "link/motor_control_protocol.h"
#include "motor/conversions.h"
#include "motor/data_log.h"
#include "motor/parameters.h"
#include "motor/ramp_check.h"

namespace rovanta {

class DesktopServices;
class Notifier;
class PreferencesStore;

// The host-side model of the one drive: owns the link, re-synchronises and polls the drive, turns
// raw register values into physical units, holds the parameter set and runs the motion,
// maintenance and data-log commands. Drive errors become warning toasts and debug-log lines.
//
// Lives on the event loop's thread; every call and callback runs there. The loop, the text table,
// the notifier and the desktop services must outlive the Motor; the link is owned.
class Motor {
public:
    using Callback = std::function<void()>;
    using DataLogCallback = std::function<void(const DataLogRecords& records)>;
    using ProgressCallback = MotorControlProtocol::ProgressCallback;
    using MessageCallback = MotorControlProtocol::MessageCallback;
    // Told how the drive answered an operation, after the Motor's own handling of the answer: the
    // status code (0 accepted; mcp::kNotConnected when the link was down and nothing was sent), or
    // nothing when no answer came in time. Optional; for callers that wait on the outcome (the
    // command line).
    // Each completion hears its own command's answer: commands that the drive answers under the
    // same code and tag (the user commands: parameter read, write and reset, zero, calibration
    // resets) go out one after another (MotorControlProtocol).
    using ReplyDone = std::function<void(std::optional<int> status)>;

    // Installs the six link callbacks on `mcp` and starts the 500 ms status checker.
    Motor(EventLoop& loop, const CBLocalizations& uiContext, Notifier& notifier,
          DesktopServices& desktop, std::unique_ptr<MotorControlProtocol> mcp);
    ~Motor();
    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    // The drive's events, for any number of listeners (the screens, the command line). On a new
    // link: linkState(true), then connected, then (when the drive answers) parametersRetrieved and
    // runtimeStatus at every poll; on a lost link: linkState(false), then runtimeStatus with the
    // motor state set to stop. dataLog hands over the Motor's own list, which the next packet
    // reuses: a listener that keeps rows copies them.
    struct Events {
        Signal<bool> linkState;  // true when the link came up, false when it was lost
        Signal<> connected;
        Signal<> parametersRetrieved;
        Signal<> runtimeStatus;
        Signal<const DataLogRecords&> dataLog;
    };
    Events events;

    // One listener each for the four events of the home page, in this order; a later call
    // replaces the earlier listeners. Empty functions listen to nothing.
    void setCallbacks(Callback onConnected, Callback onParametersRetrieved,
                      Callback onRuntimeStatus, DataLogCallback onDataLog);
    // Hands over the preferences store (shared with the pages). Once it is ready the stored
    // parameter values are laid over the defaults; if the drive's parameters were read before, the
    // store receives those instead, so stale stored values never replace the drive's.
    void setPrefs(std::shared_ptr<PreferencesStore> store);

    [[nodiscard]] bool isConnected() const;
    // What the screens read, without the right to change it.
    [[nodiscard]] const ParameterMap& getParameters() const { return parameters; }
    // The link the Motor talks through, for reading its state and health.
    [[nodiscard]] const MotorControlProtocol& link() const { return *mcp; }
    [[nodiscard]] const std::vector<std::pair<int, Number>>& getRuntimeRegs() const {
        return runtimeRegs;
    }
    [[nodiscard]] const std::vector<std::pair<int, std::string>>& getManufactureInfo() const {
        return manufactureInfo;
    }
    // The manufacture text of register `id` (reg::kVersionText or reg::kDriveName, with the motor
    // bits set); empty for another id.
    [[nodiscard]] std::string manufactureText(int id) const;
    // The polled value of a register, by id with the motor bits clear (reg::kMotorState, kFaults,
    // kBusVoltage, kTemperatures, kPower, kSpeedRef), in the units of the conversions; nothing for
    // a register that is not polled.
    [[nodiscard]] std::optional<Number> getRuntimeReg(int id) const;
    void retrieveRuntimeStatus();

    // --- conversions (parameters as they stand now) ---
    [[nodiscard]] ConversionFactors conversionFactors() const;
    [[nodiscard]] double s16AToAmps(double raw) const;
    [[nodiscard]] std::int64_t ampsToS16A(double amps) const;
    [[nodiscard]] double s16VToVolts(double raw) const;
    [[nodiscard]] double nmToAmps(double nm) const;
    [[nodiscard]] double ampsToNm(double amps) const;
    [[nodiscard]] double nmToOutput(double nm) const;
    // `id` with the motor bits clear; a position also goes to outputPosition.
    Number _transformData(int id, std::int64_t raw);

    // Warning toast and warning log line for a drive status code (15: not connected). `errMsg`,
    // already translated, is appended in parentheses.
    void _onError(int code, const std::string& errMsg = "");

    // --- status checker ---
    // (Re)starts the 500 ms checker; a running one is cancelled first.
    void startStatusChecker();
    void stopStatusChecker();
    void _statusCheckTick();

    // --- parameters ---
    void retrieveParameters(ReplyDone done = {});
    // `announce`: the success toast of an accepted write; off for a caller that ends with its own.
    void updateParameters(ReplyDone done = {}, bool announce = true);
    void resetParameters(ReplyDone done = {});
    void updateParametesInPrefs();
    void shareParameters();

    // --- motion and maintenance ---
    void startMotor(ReplyDone done = {});
    void stopMotor(ReplyDone done = {});
    void ackFaultOver(ReplyDone done = {});
    // A ramp whose converted target or duration does not fit its field (rampCheck) is refused
    // before the link is looked at: nothing is sent, the reason goes to a warning toast and a
    // warning log line, `done` hears nothing, and the returned check tells the fault. Otherwise the
    // ramp goes out as usual and the returned check holds the raw target sent.
    // Speed in rpm of the output shaft; duration in ms, 0 to 65535.
    RampCheck execSpeedRamp(double speedInRpm, std::int64_t durationInMs, ReplyDone done = {});
    // Torque in N.m at the output shaft; duration in ms, 0 to 65535.
    RampCheck execTorqueRamp(double torqueInNm, std::int64_t durationInMs, ReplyDone done = {});
    // Position in rad within the output shaft's current turn; duration in ms, 0 to 2^32 - 1.
    RampCheck execPositionRamp(double positionInRad, std::int64_t durationInMs,
                               ReplyDone done = {});
    // The ramp as it would be sent now, converted with the parameters as they stand (and, for the
    // position, counted from the start of the shaft's present turn), checked against its fields.
    [[nodiscard]] RampCheck rampCheck(RampKind kind, double target, std::int64_t durationMs) const;
    void setZero();
    void resetFirstEncCalibration(ReplyDone done = {});
    void resetSecondEncCalibration(ReplyDone done = {});
    void resetPhaseOrderCalibration(ReplyDone done = {});
    void retrieveManufacture();
    // Programs an Intel-HEX file into the drive; stops the status checker for the update's length.
    // By default the written flash is read back before the restart (`options.verify`);
    // `options.fast` paces the exchange by the bootloader's answers instead of fixed waits.
    // The percentages and the step texts go to `progress` and `message`, or, where the caller
    // gives none, to toasts; the outcome is a toast either way.
    void updateFirmware(const std::string& file, ProgressCallback progress, MessageCallback message,
                        std::function<void(bool)> done, FirmwareUpdateOptions options = {});

    // --- data log ---
    // Tells the drive to stream the signals of `list` (ids with the motor bits clear).
    // An empty list sends nothing and tells `done` nothing either.
    void configDataLog(const std::vector<int>& list, ReplyDone done = {});
    // Tells the drive to stream no signals at all, and forgets the configured list, so that no
    // re-synchronisation starts the stream again.
    void stopDataLog(ReplyDone done = {});
    // Decodes one data-log packet and hands its records to the dataLog event.
    void _decodeDataLog(std::uint32_t timestamp, std::uint16_t trailer, const Bytes& data);

    [[nodiscard]] EventLoop& loop() { return _loop; }
    [[nodiscard]] const CBLocalizations& uiContext() const { return _uiContext; }
    [[nodiscard]] Notifier& notifier() { return _notifier; }
    [[nodiscard]] DesktopServices& desktop() { return _desktop; }

    // --- fields ---
    std::unique_ptr<MotorControlProtocol> mcp;
    TimerId statusCheckTimer = 0;
    int readSeq = 0;
    int writeSeq = 0;
    ParameterMap parameters;
    // Text register id (motor bits set) -> text: the firmware version, the drive name.
    std::vector<std::pair<int, std::string>> manufactureInfo;
    // Polled register id (motor bit set) -> latest value, in request order.
    std::vector<std::pair<int, Number>> runtimeRegs;
    double outputPosition = 0;  // rad, the last position of the data-log stream
    std::vector<int> dataLogCfg;
    Bytes dataLogCfg16;
    Bytes dataLogCfg32;
    int mark = 1;
    DataLogRecords dataLogRecords;
    // Records decoded from the data-log stream since the program started.
    std::uint64_t dataLogRecordsDecoded = 0;
    std::shared_ptr<PreferencesStore> prefs;
    bool synced = false;
    bool firmwareUpdating = false;

private:
    void installLinkCallbacks();
    void onLinkConnected();
    void onLinkDisconnected();
    void applyPrefs();
    // The tag for the next request of each kind: the counter modulo 16, then the counter moves on.
    int nextReadTag() { return readSeq++ % 16; }
    int nextWriteTag() { return writeSeq++ % 16; }
    // Runs `task` after `delay` unless the Motor is gone by then.
    void after(Micros delay, std::function<void()> task);
    void setRuntimeReg(int polledId, const Number& value);
    // While the link is not connected: reports mcp::kNotConnected through _onError and to `done`,
    // and returns true; the caller then sends nothing.
    bool refuseWhileDisconnected(const ReplyDone& done = {});
    // The reply handler of a command answered by a status byte first: a non-zero status goes to
    // _onError, then `replyLog` + status is logged (i); an empty reply logs `timeoutLog` (w).
    // `done` hears the status, or nothing when no answer came.
    MotorControlProtocol::ResponseHandler statusReplyHandler(std::string replyLog,
                                                             std::string timeoutLog,
                                                             ReplyDone done);
    void sendSimpleCommand(
        const char* name,
        void (MotorControlProtocol::*command)(MotorControlProtocol::ResponseHandler),
        const std::string& replyLog, const std::string& timeoutLog, ReplyDone done);
    void sendCalibrationReset(
        const char* name,
        void (MotorControlProtocol::*command)(MotorControlProtocol::ResponseHandler), bool logReply,
        ReplyDone done);
    void sendRamp(const std::string& call, int registerId, Bytes payload, ReplyDone done);
    // Logs and toasts a ramp refused for its fields; true when `check` refuses it.
    bool refuseRamp(const std::string& call, const RampCheck& check);

    EventLoop& _loop;
    const CBLocalizations& _uiContext;
    Notifier& _notifier;
    DesktopServices& _desktop;
    bool _parametersFromDrive = false;
    DataLogLayout _dataLogLayout;
    // Callbacks that may run after the Motor is gone (timers, link handlers, desktop completions)
    // go through it.
    LifeGuard _guard;
    // The listeners of setCallbacks.
    Signal<>::Connection _onConnected, _onParametersRetrieved, _onRuntimeStatus;
    Signal<const DataLogRecords&>::Connection _onDataLog;
};

// The warning a failed firmware update ends with: "update failed", the updater's reason, and
// where the drive was left when that is its bootloader.
[[nodiscard]] std::string firmwareFailureText(const FirmwareUpdater& updater);

}  // namespace rovanta
