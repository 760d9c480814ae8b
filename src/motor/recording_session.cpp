#include "motor/recording_session.h"

#include "base/localizations.h"
#include "link/protocol_vocabulary.h"
#include "motor/drive_names.h"
#include "motor/runtime_status.h"
#include "records/data_logger.h"

namespace rovanta {

RecordingSession::RecordingSession(DataLogger& logger, const CBLocalizations& texts)
    : _logger(logger), _texts(texts), _motorState(motor_state::kStopping) {}

const std::vector<int>& RecordingSession::defaultSignals() {
    static const std::vector<int> ids = {reg::kIA,      reg::kIB,      reg::kIQ,
                                         reg::kIQRef,   reg::kID,      reg::kIDRef,
                                         reg::kElAngle, reg::kElSpeed, reg::kPosition};
    return ids;
}

std::string RecordingSession::headerOf(const std::vector<int>& signalIds) {
    std::string header;
    for (std::size_t i = 0; i < signalIds.size(); ++i) {
        if (i > 0)
            header += ",";
        header += regId2String(signalIds[i]);
    }
    return header + "\r\n";
}

void RecordingSession::setSignals(const std::vector<int>& signalIds) {
    _signals = signalIds;
    _layout = DataLogLayout(_signals);
}

void RecordingSession::setEnabled(bool on) {
    const bool was = _enabled;
    _enabled = on;
    if (on && !was && _running)
        startFile();
}

void RecordingSession::startFile() {
    _logger.create(header());
}

void RecordingSession::recordTo(const std::string& path) {
    _logger.createAt(path, header());
}

bool RecordingSession::keepsFile(const std::string& path) const {
    return (_running || _resume) && _logger.holdsFile(path);
}

bool RecordingSession::letGo(const std::string& path) {
    if (keepsFile(path))
        return false;
    // Between runs the logger still holds the last run's file (the rows the drive streams while
    // the motor stands, the stop, the faults): deleted, it would go on in a file nobody sees.
    if (_logger.holdsFile(path))
        _logger.close();
    return true;
}

void RecordingSession::onLinkState(bool up) {
    if (up == _linkUp)
        return;
    _linkUp = up;
    if (!up) {
        // Comes before the stop state the Motor reports for a lost link.
        _linkWasLost = true;
        _faultStale = true;
        _resume = _running;
        mark("link-lost", _texts.toLocal("电机失去连接!"));
    } else if (_linkWasLost) {
        mark("link-restored", _texts.toLocal("电机连接恢复"));
    }
}

void RecordingSession::onStatus(const RuntimeStatus& status) {
    // The faults are looked at only with the motor state.
    if (!status.motorState)
        return;
    const int s = *status.motorState;
    if (s != _motorState) {
        events.motorState.notify(s);
        _motorState = s;
    }
    const bool running = s == motor_state::kRun;
    if (running != _running) {
        _running = running;
        events.running.notify(running);
        if (running && _resume && _logger.recording()) {
            // Back after a lost link with the motor still running: the same run, the same file;
            // the rows of the gap are absent and the events file says where.
        } else if (running) {
            if (_enabled)
                startFile();
            mark("start", _texts.toLocal("电机启动"));
        } else if (_linkUp) {
            mark("stop", _texts.toLocal("电机停止"));
        }
    }
    if (_linkUp) {
        // A motor found stopped once the link is back ended its run during the gap.
        _resume = _resume && running;
        // Only a poll answered over a link is the drive's word on its faults; the lost link's
        // report carries the last one it said.
        _faultStale = false;
    }
    const std::optional<std::int64_t> f = status.faultCode();
    if (!f || *f == _faultCode)
        return;
    _faultCode = *f;
    if (*f != 0) {
        const std::string text = _texts.toLocal("电机出错") + ": " + faultText(_texts, *f);
        events.fault.notify(*f, text);
        mark("fault", text);
    } else {
        const std::string text = _texts.toLocal("电机恢复正常");
        events.fault.notify(0, text);
        mark("fault-cleared", text);
    }
}

void RecordingSession::onRows(const DataLogRecords& rows) {
    if (_enabled)
        _logger.log(rows);
}

void RecordingSession::mark(const std::string& kind, const std::string& text) {
    events.marked.notify(kind, text);
    if (_enabled)
        _logger.logEvent(kind, text);
}

}  // namespace rovanta
