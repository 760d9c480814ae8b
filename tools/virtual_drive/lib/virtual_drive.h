#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "link/byte_queue.h"
#include "link/protocol_vocabulary.h"
#include "virtual_drive/lib/bootloader.h"
#include "virtual_drive/lib/drive_config.h"
#include "virtual_drive/lib/motor_model.h"
#include "virtual_drive/lib/plant.h"
#include "virtual_drive/lib/prng.h"

namespace rovanta::vdrive {

// What the drive is and which faults it plays, fixed when it is made.
struct VirtualDriveOptions {
    std::uint64_t seed = 1;
    // Data-log records per second; a packet carries 16 of them.
    double recordRate = 2000.0;
    double supplyVolts = 24.0;
    std::string versionText = "1.0";
    std::string driveName = "Velmora";

    // Faults of the link, all deterministic under `seed`. Fractions apply to every packet the
    // drive sends (answers and data-log packets alike).
    double dropFraction = 0;     // packets not sent at all
    double corruptFraction = 0;  // packets with one bit flipped
    double splitFraction = 0;    // packets sent as two chunks
    double nackFraction = 0;     // commands answered with a NACK instead of being executed
    std::uint8_t nackCode = aspep::kNackBadDataCrc;  // the NACK's error code
    Micros answerDelay = 0;                          // every answer leaves this much later
    Micros silentAfter = -1;  // the drive goes silent this long after it was made (-1: never)
    Micros silentFor = -1;    // ... and answers again after this long (-1: never again)
    Micros silentEvery = -1;  // ... and goes silent again this often (-1: once only)
    // Command code -> status byte: such commands are answered with that status, not executed.
    std::map<int, std::uint8_t> forcedStatus;
    // Faults of the bootloader and its flash: a refused read, a cell that does not keep a byte.
    BootloaderOptions bootloader;
    // Departures of the configuration: clamped items, defaults after a flash, reads refused or
    // ignored once a write was taken.
    DriveConfigOptions config;

    // Motor faults raised at a time after start, for a duration (0: a single event).
    struct ScheduledFault {
        std::uint16_t bits = 0;
        Micros at = 0;
        Micros duration = 0;
    };
    std::vector<ScheduledFault> faults;
    // Fault bits of a start that fails at once (0: starts succeed): the start is answered as
    // accepted, the motor stays at rest and the bits are recorded as occurred.
    std::uint16_t startFault = 0;

    // The motor's loops answer as second-order systems with dead times whose step figures are
    // known (plant.h); unset: the model's own loops.
    std::optional<PlantOptions> plant;
};

// The drive side of the link: a transport-agnostic peer for the host's MotorControlProtocol.
//
// Received chunks go to receive(); everything the drive sends leaves through the output callback,
// one call per chunk (a datagram on UDP). The drive runs its own ASPEP receive state machine and
// handshake, decodes MCP commands and answers from its own state: the 44 configuration items, a
// motor model, the data-log stream, and the serial bootloader it jumps to on request.
//
// Runs on the event loop it is given (timers for the data-log stream, delayed answers and the
// fault schedule); every call must come from that loop's thread. Malformed input is logged and
// refused, never trusted: nothing the host sends can make it throw or read out of bounds.
class VirtualDrive {
public:
    using Output = std::function<void(const Bytes& chunk)>;
    enum class LogLevel { error = 0, warning, info, debug };
    using LogSink = std::function<void(LogLevel level, const std::string& text)>;
    enum class Mode { firmware, bootloader };
    enum class LinkState { idle, configured, connected };

    // Capacities announced in the drive's BEACON (bytes).
    static constexpr std::size_t kSyncRxCapacity = 256;
    static constexpr std::size_t kSyncTxCapacity = 256;
    static constexpr std::size_t kAsyncCapacity = 2048;
    static constexpr int kRecordsPerPacket = 16;

    explicit VirtualDrive(EventLoop& loop, VirtualDriveOptions options = {});
    ~VirtualDrive();
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;

    void setOutput(Output output) { _output = std::move(output); }
    // Messages at or above `threshold` reach the sink; nothing is formatted below it.
    void setLogSink(LogSink sink, LogLevel threshold = LogLevel::warning);
    // Called after the bootloader restarted the firmware (the program saves the flash image then).
    void setOnRestart(std::function<void()> onRestart) { _onRestart = std::move(onRestart); }

    // One received chunk: part of a packet, one packet or several (bootloader bytes in that mode).
    void receive(ByteView chunk);

    // The options in force. The link faults (fractions, NACK code, answer delay, forced statuses)
    // may be changed while the drive runs and apply from the next packet; the rest is read once.
    VirtualDriveOptions& options() { return _options; }

    // A silent drive neither reads nor answers, as if the link were cut.
    void setSilent(bool silent);
    [[nodiscard]] bool silent() const { return _silent; }

    [[nodiscard]] Mode mode() const { return _mode; }
    [[nodiscard]] LinkState linkState() const { return _link; }
    [[nodiscard]] bool streaming() const { return _streamTimer.active(); }
    // The motor model, brought up to the loop's present time.
    MotorModel& motor();
    DriveConfig& config() { return _config; }
    [[nodiscard]] const FlashMemory& flash() const { return _flash; }
    [[nodiscard]] bool writeFlashImage(const std::string& path, std::string& error) const {
        return _flash.writeImage(path, error);
    }
    // Raises motor fault bits now, for `duration` (0: a single event).
    void injectFault(std::uint16_t bits, Micros duration);

    struct Counters {
        std::uint64_t commands = 0;          // MCP commands executed
        std::uint64_t refused = 0;           // packets or commands refused (NACK or error status)
        std::uint64_t sent = 0;              // packets handed to the output
        std::uint64_t dropped = 0;           // packets dropped by fault injection
        std::uint64_t droppedResponses = 0;  // ... of them answers to commands
        std::uint64_t corrupted = 0;         // packets corrupted by fault injection
        std::uint64_t corruptedHeaders = 0;  // ... of them with the bit flipped in the header
        std::uint64_t dataLogPackets = 0;
        // Data-log records made, and of them those whose packet was dropped or corrupted on the
        // way out; those sent while no host was connected are not made at all.
        std::uint64_t dataLogRecords = 0;
        std::uint64_t dataLogRecordsDropped = 0;
        std::uint64_t dataLogRecordsCorrupted = 0;
        std::uint64_t silences = 0;  // times the drive went silent
        Micros firstDataLogAt = -1;  // since the drive was made; -1 before the first packet
        Micros lastDataLogAt = -1;
    };
    [[nodiscard]] const Counters& counters() const { return _counters; }

private:
    struct Answer {
        Bytes data;
        std::uint8_t status = 0;
        bool unanswered = false;  // the command is dropped without a response
    };

    // --- ASPEP ---
    void parse();
    void onPacketHeader(std::uint32_t word);
    void onCommandPacket(ByteView payload);
    void sendBeacon();
    void sendPing();
    void sendNack(std::uint8_t code, const std::string& why);
    void sendPacket(Bytes packet, bool answer);
    void transmit(const Bytes& packet);
    void sendRaw(const Bytes& bytes);
    void output(const Bytes& chunk);

    // --- MCP ---
    Answer execute(int code, ByteView body);
    Answer setDataElements(ByteView body);
    Answer getDataElements(ByteView body);
    Answer userCommand(ByteView body);
    std::uint8_t setRaw(std::uint16_t id, ByteView value);
    std::uint8_t configureDataLog(ByteView value);
    std::uint8_t refuse(std::uint8_t status, const std::string& why);

    // --- data log ---
    void updateStreaming();
    void emitDataLogPacket();

    // --- modes ---
    void scheduleSilence(Micros at);
    void schedule(Micros delay, std::function<void()> task);
    void enterBootloader();
    void restartFirmware();

    void syncModel(Micros t);
    void log(LogLevel level, const std::function<std::string()>& make) const;

    EventLoop& _loop;
    VirtualDriveOptions _options;
    Output _output;
    LogSink _logSink;
    LogLevel _logThreshold = LogLevel::warning;
    std::function<void()> _onRestart;

    DriveConfig _config;
    MotorModel _motor;
    Prng _linkRng;
    FlashMemory _flash;
    Bootloader _bootloader;
    Micros _bornAt;
    Micros _modelAt;

    Mode _mode = Mode::firmware;
    LinkState _link = LinkState::idle;
    bool _silent = false;
    ByteQueue _rx;
    bool _waitingPayload = false;
    std::size_t _payloadLen = 0;
    Micros _waitSince = 0;
    std::uint32_t _pingCount = 0;
    bool _enterBootloaderAfterAnswer = false;
    // The host wrote the configuration since the drive was made
    // (DriveConfigOptions::readAfterWrite).
    bool _configWritten = false;

    Bytes _speedRamp = Bytes(6, 0), _torqueRamp = Bytes(6, 0), _positionRamp = Bytes(8, 0);
    Bytes _dataLogConfig;
    std::vector<std::uint16_t> _log16, _log32;
    std::uint8_t _logMark = 0;
    TimerHandle _streamTimer;
    Micros _streamPeriod;
    // The drive's record clock: records are sampled at _recordClockStart + n / _recordRate.
    double _recordRate = 2000.0;
    Micros _recordClockStart = -1;  // -1 until the stream (re)starts
    std::uint64_t _recordsSampled = 0;

    Counters _counters;
    // The faults and silences of the options, each on its own timer.
    std::deque<TimerHandle> _scheduled;
    LifeGuard _guard;  // for the delayed answers
};

}  // namespace rovanta::vdrive
