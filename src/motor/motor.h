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
#include "motor/parameter_confirm.h"
#include "motor/parameter_file.h"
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
    // The steps still to come of a calibration run: destroying it drops them.
    using CalibrationRun = std::unique_ptr<LifeGuard>;

    // Installs the six link callbacks on `mcp` and starts the 500 ms status checker.
    Motor(EventLoop& loop, const CBLocalizations& uiContext, Notifier& notifier,
          DesktopServices& desktop, std::unique_ptr<MotorControlProtocol> mcp);
    ~Motor();
    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    // The drive's events, for any number of listeners (the screens, the command line), heard in
    // the order they connected. On a new link: linkState(true), then connected, then (when the
    // drive answers) parametersRetrieved and runtimeStatus at every poll; on a lost link:
    // linkState(false), then runtimeStatus with the motor state set to stop. dataLog hands over
    // the Motor's own list, which the next packet reuses: a listener that keeps rows copies them.
    struct Events {
        Signal<bool> linkState;  // true when the link came up, false when it was lost
        Signal<> connected;
        Signal<> parametersRetrieved;
        Signal<> runtimeStatus;
        Signal<const DataLogRecords&> dataLog;
    };
    Events events;

    // Hands over the preferences store (shared with the pages). Once it is ready the stored
    // parameter values are laid over the defaults; if the drive's parameters were read before, the
    // store receives those instead, so stale stored values never replace the drive's.
    void setPrefs(std::shared_ptr<PreferencesStore> store);

    // --- what the screens read ---
    [[nodiscard]] bool isConnected() const;
    // In step with the drive: its parameters read and the data log configured since the link came
    // up or the parameters were last written. The status checker polls only while it is; until
    // then each tick re-synchronises.
    [[nodiscard]] bool synced() const { return _synced; }
    [[nodiscard]] bool statusCheckerRunning() const { return _statusChecker.active(); }
    [[nodiscard]] bool firmwareUpdating() const { return _firmwareUpdating; }
    // The link the Motor talks through, for reading its state and health.
    [[nodiscard]] const MotorControlProtocol& link() const { return *_mcp; }
    // The drive's parameters as the Motor last knew them: the defaults, laid over by the stored
    // values at start-up, replaced by every read from the drive. Never the operator's edits.
    [[nodiscard]] const ParameterMap& driveParameters() const { return _driveParameters; }
    // The operator's edits not yet written, in map order; only values that differ from the drive's.
    [[nodiscard]] const ParameterEdits& pendingEdits() const { return _pendingEdits; }
    // The drive's parameters with the pending edits laid over them: what writeEdits() sends.
    [[nodiscard]] ParameterMap editedParameters() const;
    [[nodiscard]] const std::vector<std::pair<int, Number>>& getRuntimeRegs() const {
        return _runtimeRegs;
    }
    [[nodiscard]] const std::vector<std::pair<int, std::string>>& getManufactureInfo() const {
        return _manufactureInfo;
    }
    // The manufacture text of register `id` (reg::kVersionText or reg::kDriveName, with the motor
    // bits set); empty for another id.
    [[nodiscard]] std::string manufactureText(int id) const;
    // The polled value of a register, by id with the motor bits clear (reg::kMotorState, kFaults,
    // kBusVoltage, kTemperatures, kPower, kSpeedRef), in the units of the conversions; nothing for
    // a register that is not polled.
    [[nodiscard]] std::optional<Number> getRuntimeReg(int id) const;
    // rad: the last position of the data-log stream.
    [[nodiscard]] double outputPosition() const { return _outputPosition; }
    // The configured data-log signals (ids with the motor bits clear); empty when none stream.
    [[nodiscard]] const std::vector<int>& dataLogConfig() const { return _dataLogCfg; }
    // The mark the next data-log configuration carries (its low byte goes to the drive).
    [[nodiscard]] int dataLogMark() const { return _mark; }
    // The records of the last data-log packet, as the dataLog event handed them over.
    [[nodiscard]] const DataLogRecords& dataLogRecords() const { return _dataLogRecords; }
    // Records decoded from the data-log stream since the program started.
    [[nodiscard]] std::uint64_t dataLogRecordsDecoded() const { return _dataLogRecordsDecoded; }

    // --- conversions (with the drive's parameters) ---
    [[nodiscard]] ConversionFactors conversionFactors() const;
    [[nodiscard]] double s16AToAmps(double raw) const;
    [[nodiscard]] std::int64_t ampsToS16A(double amps) const;
    [[nodiscard]] double s16VToVolts(double raw) const;
    [[nodiscard]] double nmToAmps(double nm) const;
    [[nodiscard]] double ampsToNm(double amps) const;
    [[nodiscard]] double nmToOutput(double nm) const;

    // Warning toast and warning log line for a drive status code (15: not connected). `errMsg`,
    // already translated, is appended in parentheses.
    void _onError(int code, const std::string& errMsg = "");
    // While the link is not connected: reports mcp::kNotConnected as every operation does and
    // returns true, for a caller that needs the link before it starts (a file to load).
    bool reportIfDisconnected();

    // --- status checker ---
    // (Re)starts the 500 ms checker; a running one is cancelled first.
    void startStatusChecker();
    void stopStatusChecker();
    void retrieveRuntimeStatus();

    // --- parameters ---
    // Reads the drive's parameters. The answer replaces the drive's copy, and ends the pending
    // edits of the values it carries: the page then shows what the drive holds.
    void retrieveParameters(ReplyDone done = {});
    // Sets a parameter as an edit of the operator, kept apart from the drive's copy until it is
    // written; a value equal to the drive's ends the edit. Stored as the id's kind holds it (an
    // integer truncated toward zero below id 128). False for an id that is no parameter.
    bool editParameter(int id, const Number& value);
    // Writes the drive's parameters with the edits laid over them (all 44). Accepted, the next
    // tick reads them back, which ends the edits; refused or unanswered, the edits stay.
    // `announce`: the success toast of an accepted write; off for a caller that ends with its own.
    void writeEdits(ReplyDone done = {}, bool announce = true);
    void discardEdits();
    void resetParameters(ReplyDone done = {});
    // Stores every parameter, edits included, under its name in the preferences.
    void updateParametesInPrefs();
    void shareParameters();
    // Writes every value of `values` to the drive, reads the parameters back and confirms each at
    // the drive's precision. The values become edits first (the write sends the whole set). The
    // status checker is held while the load runs, so that no re-synchronising read puts the
    // drive's old values in place between the write and the read-back. If it ran before, it runs
    // again afterwards and re-synchronises at its next tick (parameters, manufacture information,
    // data-log configuration), as after every write; after a failed load that also ends the
    // edits. Refusals and a missing link are reported as usual (_onError). `done` is called
    // exactly once, unless the Motor goes first.
    void loadParameters(const ParameterMap& values,
                        std::function<void(const ParameterLoadOutcome&)> done);
    // Writes `values` (laid over the drive's parameters and the edits, all 44 sent), reads all
    // back and checks each: confirmed, differing, or not read (parameter_confirm.h). The read-back
    // follows the write whatever its answer, unless the link is down. The status checker is held
    // meanwhile and re-synchronises afterwards, as after a load. No toast of its own: `done`,
    // called exactly once unless the Motor goes first, tells the caller, who says how it ended.
    void writeAndConfirm(const ParameterMap& values,
                         std::function<void(const WriteConfirmation&)> done);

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
    // The ramp as it would be sent now, converted with the drive's parameters (and, for the
    // position, counted from the start of the shaft's present turn), checked against its fields.
    [[nodiscard]] RampCheck rampCheck(RampKind kind, double target, std::int64_t durationMs) const;
    void setZero();
    void resetFirstEncCalibration(ReplyDone done = {});
    void resetSecondEncCalibration(ReplyDone done = {});
    void resetPhaseOrderCalibration(ReplyDone done = {});
    enum class Calibration { phaseOrder, firstEncoder };
    // Stops the motor, resets the calibration 500 ms later and starts the motor 200 ms after
    // that; no step waits for the drive's answer to the one before. The steps still to come are
    // dropped when the returned run is destroyed.
    [[nodiscard]] CalibrationRun runCalibration(Calibration which);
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

    // The drive's time stamp (ms) of the data-log packet whose records the dataLog event hands
    // over now, for listeners that place the records in the drive's time.
    [[nodiscard]] std::uint32_t dataLogTimestamp() const { return _dataLogTimestamp; }

private:
    friend struct MotorTestAccess;  // tests set up the drive's state without a drive

    void installLinkCallbacks();
    void onLinkConnected();
    void onLinkDisconnected();
    void applyPrefs();
    void statusCheckTick();
    // The polled registers, each at 0, in the order of the request and of the reply's values.
    static std::vector<std::pair<int, Number>> polledRegisters();
    // `id` with the motor bits clear; a position also goes to outputPosition.
    Number transformData(int id, std::int64_t raw);
    // The tag for the next request of each kind: the counter modulo 16, then the counter moves on.
    int nextReadTag() { return _readSeq++ % 16; }
    int nextWriteTag() { return _writeSeq++ % 16; }
    // Runs `task` after `delay` unless the Motor is gone by then.
    void after(Micros delay, std::function<void()> task);
    void setRuntimeReg(int polledId, const Number& value);
    // Stores a value read from the drive, ending an edit of it.
    void takeDriveValue(int id, const Number& value);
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
    std::unique_ptr<MotorControlProtocol> _mcp;
    std::shared_ptr<PreferencesStore> _prefs;
    TimerHandle _statusChecker;
    int _readSeq = 0;
    int _writeSeq = 0;
    ParameterMap _driveParameters;
    ParameterEdits _pendingEdits;
    bool _parametersFromDrive = false;
    // Text register id (motor bits set) -> text: the firmware version, the drive name.
    std::vector<std::pair<int, std::string>> _manufactureInfo;
    // Polled register id (motor bit set) -> latest value, in request order.
    std::vector<std::pair<int, Number>> _runtimeRegs;
    double _outputPosition = 0;
    std::vector<int> _dataLogCfg;
    Bytes _dataLogCfg16;
    Bytes _dataLogCfg32;
    int _mark = 1;
    std::uint32_t _dataLogTimestamp = 0;
    DataLogLayout _dataLogLayout;
    DataLogRecords _dataLogRecords;
    std::uint64_t _dataLogRecordsDecoded = 0;
    bool _synced = false;
    bool _firmwareUpdating = false;
    // Callbacks that may run after the Motor is gone (timers, link handlers, desktop completions)
    // go through it.
    LifeGuard _guard;
};

// The warning a failed firmware update ends with: "update failed", the updater's reason, and
// where the drive was left when that is its bootloader.
[[nodiscard]] std::string firmwareFailureText(const FirmwareUpdater& updater);

}  // namespace rovanta
