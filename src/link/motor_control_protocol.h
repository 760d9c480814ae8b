#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/localizations.h"
#include "base/number.h"
#include "link/aspep.h"
#include "link/byte_queue.h"
#include "link/link_health.h"
#include "link/transport.h"

namespace rovanta {

// Raw chunks received while a firmware update owns the link. One listener at a time; chunks
// published while nobody listens are dropped.
class UpdateRxChannel {
public:
    using Listener = std::function<void(const Bytes& chunk)>;
    void listen(Listener listener) { _listener = std::move(listener); }
    void stopListening() { _listener = nullptr; }
    [[nodiscard]] bool hasListener() const { return static_cast<bool>(_listener); }
    void publish(const Bytes& chunk) {
        if (_listener) {
            auto listener = _listener;  // the listener may detach itself
            listener(chunk);
        }
    }

private:
    Listener _listener;
};

// What a firmware update does beyond the bootloader steps that every update runs. The defaults
// are the workbench's; kPlainFirmwareUpdate is the exchange without either.
struct FirmwareUpdateOptions {
    // Reads the written range back before the restart; a difference or a refused read fails the
    // update, and the drive is not restarted into the image.
    bool verify = true;
    // Each step goes on as soon as the bootloader's answer arrives, instead of after the fixed
    // waits, and the transport's send spacing does not apply; the time-outs stay the same.
    bool fast = false;
};
inline constexpr FirmwareUpdateOptions kPlainFirmwareUpdate{.verify = false, .fast = false};

// The host end of the link to the drive: chooses the transport, frames MCP payloads into ASPEP
// packets, reassembles incoming packets, runs the BEACON/PING handshake, matches responses to
// requests, and updates the drive's firmware through its bootloader.
//
// Lives on the event loop's thread; every call and callback runs there. Owns both transports.
// Fields are public so the workbench's pages and the tests can read the link state.
class MotorControlProtocol {
public:
    // A handler gets the drive's answer with its status byte last, or an empty list when no answer
    // came within 2 s.
    using ResponseHandler = std::function<void(const Bytes& response)>;
    // A value of one data element: integer (types 1-3), text (type 4) or raw bytes (type 5).
    using ElementValue = std::variant<std::int64_t, std::string, Bytes>;
    using ElementMap = std::vector<std::pair<std::uint16_t, ElementValue>>;
    // Configuration items in order: key (0-255) to value; keys above 127 carry a 32-bit float.
    using ConfigItems = std::vector<std::pair<int, Number>>;

    using Callback = std::function<void()>;
    using DataLogCallback =
        std::function<void(std::uint32_t timestamp, std::uint16_t trailer, const Bytes& data)>;
    using ErrorCallback = std::function<void(int code)>;
    using ProgressCallback = std::function<void(double percent)>;
    using MessageCallback = std::function<void(const std::string& message)>;

    // Takes ownership of both transports (the UDP one and the serial one), then runs _init, which
    // checks the transports once and starts the 2 s link timer.
    MotorControlProtocol(EventLoop& loop, const CBLocalizations& uiContext,
                         std::unique_ptr<Transport> socketTransport,
                         std::unique_ptr<Transport> serialTransport);
    ~MotorControlProtocol();
    MotorControlProtocol(const MotorControlProtocol&) = delete;
    MotorControlProtocol& operator=(const MotorControlProtocol&) = delete;

    void setCallbacks(Callback onConnected, Callback onDisconnected, Callback onBeacon,
                      Callback onPing, DataLogCallback onDataLog, ErrorCallback onError);

    // --- packet layer ---
    void _init();
    void checkTransportStatus();
    void _sendBeacon();
    void _sendPing();
    void _sendCmd(const Bytes& payload);
    // Receive entry handed to both transports: appends and schedules one parse step.
    void _packetFromMotor(const Bytes& bytes, bool isSerial);
    void _dataFromMotor(std::uint32_t packetType, ByteView payload);
    void _checkPacketFailover();
    void _errorFromMotor();
    void _tryConnectSerial();
    void _tryConnectSocket();
    // Opens one transport: `connectedFlag` follows its opening; a failure is logged with
    // `failureText` (looked up in the text table) and reported as a disconnect.
    void _tryConnect(Transport& transport, bool& connectedFlag, const char* failureText);
    void _onTransportConnected();

    // --- command layer (tags 0 to 15 come from the caller) ---
    void cmdSetDataElements(const ElementMap& elementMap, int resHashCode, ResponseHandler handler);
    void cmdGetDataElements(const Bytes& data, int resHashCode, ResponseHandler handler);
    void cmdStartMotor(ResponseHandler handler);
    void cmdStopMotor(ResponseHandler handler);
    void cmdFaultAck(ResponseHandler handler);
    void cmdUserCmd(int userCmdId, const Bytes& data, ResponseHandler handler);
    void cmdUserGetConfigs(const Bytes& data, ResponseHandler handler);
    void cmdUserSetConfigs(const ConfigItems& configItems, ResponseHandler handler);
    void cmdUserResetConfig(ResponseHandler handler);
    void cmdUserMitZero(ResponseHandler handler);
    void cmdUserResetFirstEncCalibration(ResponseHandler handler);
    void cmdUserResetSecondEncCalibration(ResponseHandler handler);
    void cmdUserResetPhaseOrderCalibration(ResponseHandler handler);
    void _checkResponseHandler(int code, int tag, ResponseHandler handler);
    // Calls every handler waiting more than 2 s with an empty list (run by the link timer).
    void _sweepResponseHandlers();
    // Stops the link timer and a pending ping-age check (a firmware update owns the link until it
    // calls _init again).
    void _cancelLinkTimer();

    // --- firmware update through the drive's bootloader ---
    // Completes `done` with true when the image was written (and, with `options.verify`, read back
    // unchanged) and the restart command sent. The options hold for this update's steps.
    void updateFirmware(const std::string& firmwareFile, ProgressCallback progress,
                        MessageCallback message, std::function<void(bool)> done,
                        FirmwareUpdateOptions options = kPlainFirmwareUpdate);
    // The steps of an update. Each completes `done` exactly once, later on the loop; they expect
    // updatingFirmware to be set, so that the bootloader's answers reach updateRxChannel.
    using StepDone = std::function<void(bool ok)>;
    void updateFirmwareSyncConnect(StepDone done);
    // Loads the Intel-HEX file and hands its image to updateFirmwareWrite.
    void updateFirmwareProgram(const std::string& firmwareFile, ProgressCallback progress,
                               MessageCallback message, StepDone done);
    // Erases the pages the image covers and writes it in blocks of 256 bytes. With
    // firmwareUpdateOptions.verify it keeps the image for updateFirmwareValidate.
    void updateFirmwareWrite(Bytes fwData, std::uint32_t fwBaseAddr, ProgressCallback progress,
                             MessageCallback message, StepDone done);
    // With firmwareUpdateOptions.verify, reads the image the last write put into flash back in
    // reads of at most 256 bytes and fails at the first byte that differs or a refused read;
    // otherwise succeeds without reading.
    void updateFirmwareValidate(ProgressCallback progress, MessageCallback message, StepDone done);
    void updateFirmwareRestart(StepDone done);
    // Raw senders to the active transport: one byte after 5 ms; a command byte and its complement
    // (each after 5 ms, the second not waiting for the first); a byte list after 20 ms. With
    // firmwareUpdateOptions.fast: on the next turn of the loop and past the transport's spacing,
    // a command and its complement as one list. The sync byte always keeps its delay, which gives
    // the drive its moment to jump from the firmware to the bootloader.
    void updateFirmwareSendByte(std::uint8_t b);
    void updateFirmwareSendCmd(std::uint8_t c);
    void updateFirmwareSendBytes(const Bytes& bytes);
    // How the bootloader answered a request: the first byte of the first chunk received after
    // listening began was 0x79, was something else, or nothing came within the time-out.
    enum class UpdateAnswer { ack, refused, timedOut };
    using AnswerDone = std::function<void(UpdateAnswer answer, const std::string& error)>;
    // Listens to updateRxChannel for the first chunk, at most `timeout`; stops listening after.
    // With `bootloaderBytesOnly`, chunks that begin with neither 0x79 nor 0x1F are passed over.
    void _awaitUpdateAnswer(Micros timeout, AnswerDone done, bool bootloaderBytesOnly = false);
    // The answer to a read: an acknowledgement followed by `count` bytes, in the same chunk or
    // later ones, all within `timeout`. `data` holds the bytes read when the answer is ack.
    using ReadDone =
        std::function<void(UpdateAnswer answer, const Bytes& data, const std::string& error)>;
    void _awaitUpdateRead(Micros timeout, std::size_t count, ReadDone done);

    Transport& socketTransport() { return *_socketTransport; }
    Transport& serialTransport() { return *_serialTransport; }

    // --- state, as the link's fields ---
    bool socketConnected = false;
    bool serialConnected = false;
    Micros lastPingTime;
    ASPEP_sm_type aspepState = ASPEP_sm_type::aspepIdle;
    ASPEP_TL_sm_type aspepTlState = ASPEP_TL_sm_type::waitingPacket;
    std::uint32_t rxHeader = 0;
    std::uint32_t rxPacketType = 0xFFFF;
    std::uint32_t rxPacketLen = 0;
    std::size_t rxRecvdLen = 0;
    bool updatingFirmware = false;
    // The options of the update that runs (or ran last); set by updateFirmware.
    FirmwareUpdateOptions firmwareUpdateOptions = kPlainFirmwareUpdate;
    int packetFailCnt = 0;
    Micros waitMoreDataSince;
    bool waitingMoreData = false;
    int peerDataCrc = 0;
    int syncRxSize = 256;
    int syncTxSize = 256;
    int asyncSize = 2048;
    int aspepVersion = 2;
    ByteQueue rxBuffer;
    UpdateRxChannel updateRxChannel;
    // What the link saw since it last connected and in all.
    LinkHealth health;
    // "serial" or "UDP" while that transport carries the link, empty while none is open.
    [[nodiscard]] const char* activeTransportName() const {
        return serialConnected ? "serial" : socketConnected ? "UDP" : "";
    }

    struct PendingResponse {
        Micros time;
        ResponseHandler handler;
        // Tells a replaced entry from its replacement while a handler runs.
        std::uint64_t serial = 0;
    };
    // command code -> tag -> the one pending entry.
    std::map<int, std::map<int, PendingResponse>> responseHandlers;

    Callback _onConnected, _onDisconnected, _onBeacon, _onPing;
    DataLogCallback _onDataLog;
    ErrorCallback _onError;

    // Test hook for fuzzing: accept every header as if its CRC were good, so arbitrary input
    // reaches the payload paths. Never set in the programs.
    static inline bool skipHeaderCrcCheck = false;

private:
    // One attempt (of 3) to synchronise with the bootloader; the next one follows a refusal or
    // a time-out.
    void _syncAttempt(int attempt, StepDone done);
    // Hands `bytes` to the active transport after `delay`: through its spacing, or past it.
    void _sendUpdateBytes(Bytes bytes, Micros delay, bool unspaced);
    // One parse step over rxBuffer, posted once per received chunk.
    void _parseStep();
    // Consumes one complete data or response packet; throws on a processing error.
    void _handlePacket(std::uint32_t packetType, ByteView payload);
    void _matchResponse(ByteView payload);
    void _splitDataLog(ByteView payload);
    // The serial transport while it is open, else the UDP one while it is bound, else none.
    Transport* _activeTransport();
    void _sendToActive(const Bytes& bytes);
    void _linkTick();
    void _checkPingAge();
    // A fresh weak reference to _alive for callbacks that may outlive this object.
    [[nodiscard]] std::weak_ptr<bool> _aliveToken() const { return _alive; }

    EventLoop& _loop;
    const CBLocalizations& _uiContext;
    std::unique_ptr<Transport> _socketTransport;
    std::unique_ptr<Transport> _serialTransport;
    TimerId aspepStateCheckTimer = 0;
    TimerId _pingAgeTimer = 0;
    std::uint64_t _nextResponseSerial = 0;
    // What the last updateFirmwareWrite put into flash, kept for the read-back.
    Bytes _writtenImage;
    std::uint32_t _writtenBase = 0;
    // Guards callbacks that outlive this object (posted parse steps, timers).
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rovanta
