#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.h"
#include "motor/data_log.h"

namespace rovanta {

class CBLocalizations;
class DataLogger;
struct RuntimeStatus;

// What a run of the motor leaves on disk, and when. The CSV header and the columns of a record
// follow the configured data-log signals; while the recording switch is on, each run of the
// motor gets a file of its own, started when a poll first shows it running; a run that goes on
// across a lost link stays in its file, the gap told by the events file beside it. The events
// (start, stop, link lost and restored, faults, and what the caller marks: ramps, an emergency
// stop) go to `events.marked` and, while the switch is on, to the events file.
//
// The drive's word reaches it as the caller hears it from the Motor: link changes and each poll's
// runtime status. It tells what changed through `events`, each before the recording acts on it.
// The command line uses it without the run policy: a file at a path of its choosing, rows while
// it records.
//
// Lives on the event loop's thread; the data logger and the texts must outlive it.
class RecordingSession {
public:
    struct Events {
        Signal<int> motorState;  // a poll read another motor state than the last
        Signal<bool> running;    // the motor began (true) or ended (false) a run
        // The fault code changed: the new code, and the text that says so ("Motor in error: Over
        // current", or "Motor back to normal" for 0).
        Signal<std::int64_t, const std::string&> fault;
        Signal<const std::string&, const std::string&> marked;  // (kind, text) of an event
    };
    Events events;

    RecordingSession(DataLogger& logger, const CBLocalizations& texts);
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // The workbench's data-log signals, in configuration order: IA, IB, IQ, IQRef, ID, IDRef,
    // EElAngle, ESpeed (16-bit, every record) and Position (32-bit, every sixteenth record).
    [[nodiscard]] static const std::vector<int>& defaultSignals();
    // The header line of a file of these signals: their names (regId2String) joined by ",",
    // ended by CR LF.
    [[nodiscard]] static std::string headerOf(const std::vector<int>& signalIds);

    // --- what is recorded ---
    // The signals the drive streams (ids with the motor bits clear), in configuration order; the
    // next file's header and the columns follow them.
    void setSignals(const std::vector<int>& signalIds);
    [[nodiscard]] const std::vector<int>& signalIds() const { return _signals; }
    [[nodiscard]] std::string header() const { return headerOf(_signals); }
    // Where a signal's value sits in a decoded record; nothing for a signal not streamed.
    [[nodiscard]] std::optional<std::size_t> column(int signalId) const {
        return _layout.column(signalId);
    }

    // --- the recording switch (on at first) ---
    [[nodiscard]] bool enabled() const { return _enabled; }
    // Switched on while the motor runs: the run gets a file of its own at once, rather than its
    // rows going into the previous run's file or nowhere.
    void setEnabled(bool on);

    // --- the drive's word ---
    void onLinkState(bool up);
    // One poll: the motor state (when read) and with it the faults; a new run starts a file.
    void onStatus(const RuntimeStatus& status);
    // The last motor state polled; 8 (stopping) until the first poll.
    [[nodiscard]] int motorState() const { return _motorState; }
    [[nodiscard]] bool running() const { return _running; }
    [[nodiscard]] std::int64_t faultCode() const { return _faultCode; }
    // The fault code is what the drive said before its link was lost: true until a poll over the
    // new link answers.
    [[nodiscard]] bool faultStale() const { return _faultStale; }

    // --- rows and events ---
    // A batch of data-log records: to the file while the switch is on.
    void onRows(const DataLogRecords& rows);
    // An event at the present row: to `events.marked`, and to the events file while the switch
    // is on.
    void mark(const std::string& kind, const std::string& text);

    // --- the files on disk ---
    // True for a file of the run going on (its CSV file or its events file), or of a run cut by
    // a lost link that may go on in it: such a file must not be deleted.
    [[nodiscard]] bool keepsFile(const std::string& path) const;
    // The operator deletes the file at `path`: a file of a run that has ended is closed, and the
    // rows and events after it are dropped until the next run starts a file. False, the file
    // kept, for a file of the run going on.
    bool letGo(const std::string& path);

    // --- a file of the caller's choosing ---
    // Starts the file at `path` (its folder exists) with the header of the signals, replacing a
    // file there.
    void recordTo(const std::string& path);

private:
    void startFile();

    DataLogger& _logger;
    const CBLocalizations& _texts;
    std::vector<int> _signals;
    DataLogLayout _layout;
    bool _enabled = true;
    int _motorState;
    bool _running = false;
    std::int64_t _faultCode = 0;
    bool _linkUp = false, _linkWasLost = false;
    bool _faultStale = false;
    // The link dropped while the motor ran: when it comes back with the motor still running, the
    // recording goes on in the same file.
    bool _resume = false;
};

}  // namespace rovanta
