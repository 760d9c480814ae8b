#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "base/number.h"
#include "link/aspep.h"
#include "link/aspep_receiver.h"
#include "link/firmware_updater.h"
#include "link/link_health.h"
#include "link/protocol_vocabulary.h"
#include "link/transport.h"

namespace rovanta {

// The host end of the link to the drive: chooses the transport, frames MCP payloads into ASPEP
// packets, runs the BEACON/PING handshake on what its AspepReceiver finds in the drive's bytes,
// matches responses to requests, and lends the link to its FirmwareUpdater.
//
// Lives on the event loop's thread; every call and callback runs there. Owns both transports.
class MotorControlProtocol : private AspepReceiverEvents, private FirmwareUpdateLink {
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
    using ProgressCallback = FirmwareUpdater::ProgressCallback;
    using MessageCallback = FirmwareUpdater::MessageCallback;

    // Takes ownership of both transports (the UDP one and the serial one), then runs _init, which
    // checks the transports once and starts the 2 s link timer.
    MotorControlProtocol(EventLoop& loop, const CBLocalizations& uiContext,
                         std::unique_ptr<Transport> socketTransport,
                         std::unique_ptr<Transport> serialTransport);
    ~MotorControlProtocol() override;
    MotorControlProtocol(const MotorControlProtocol&) = delete;
    MotorControlProtocol& operator=(const MotorControlProtocol&) = delete;

    void setCallbacks(Callback onConnected, Callback onDisconnected, Callback onBeacon,
                      Callback onPing, DataLogCallback onDataLog, ErrorCallback onError);

    // --- commands (tags 0 to 15 come from the caller) ---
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

    // --- firmware update through the drive's bootloader (FirmwareUpdater::updateFirmware) ---
    void updateFirmware(const std::string& firmwareFile, ProgressCallback progress,
                        MessageCallback message, std::function<void(bool)> done,
                        FirmwareUpdateOptions options = kPlainFirmwareUpdate) {
        _updater.updateFirmware(firmwareFile, std::move(progress), std::move(message),
                                std::move(done), options);
    }
    // Its steps, for running one of them on its own.
    FirmwareUpdater& firmwareUpdater() { return _updater; }
    [[nodiscard]] const FirmwareUpdater& firmwareUpdater() const { return _updater; }
    // Raw received chunks while an update owns the link.
    UpdateRxChannel& updateRxChannel() { return _updateRxChannel; }

    // --- state ---
    // Written only by the link; the Motor reads it before every command.
    ASPEP_sm_type aspepState = ASPEP_sm_type::aspepIdle;
    // What the link saw since it last connected and in all (the pages and the command line).
    LinkHealth health;
    // "serial" or "UDP" while that transport carries the link, empty while none is open.
    [[nodiscard]] const char* activeTransportName() const {
        return _serialConnected ? "serial" : _socketConnected ? "UDP" : "";
    }
    [[nodiscard]] bool serialConnected() const { return _serialConnected; }
    [[nodiscard]] bool socketConnected() const { return _socketConnected; }
    // A firmware update owns the link: nothing of the link's own is sent.
    [[nodiscard]] bool updatingFirmware() const { return _updatingFirmware; }
    // Packet failures since the last good sign; the sixth in a row closes both transports.
    [[nodiscard]] int packetFailCnt() const { return _packetFailCnt; }
    // The last PING received or transport opened.
    [[nodiscard]] Micros lastPingTime() const { return _lastPingTime; }
    // The receive path: the buffered bytes, the packet in progress and the drive's capacities.
    [[nodiscard]] const AspepReceiver& receiver() const { return _receiver; }
    AspepReceiver& receiver() { return _receiver; }
    // Requests waiting for their answer under a command code.
    [[nodiscard]] std::size_t pendingResponses(int code) const;
    // Commands held back under a command code and tag until the request before them with that
    // code and tag is answered or times out.
    [[nodiscard]] std::size_t heldCommands(int code, int tag) const;
    // A request with this code and tag waits for its answer, or commands wait behind one: a
    // command made now would wait its turn.
    [[nodiscard]] bool replyKeyBusy(int code, int tag) const;
    // At most this many commands wait behind the request of one code and tag; a further one is
    // not sent (a stop is, but its answer is not awaited), and its handler gets an empty list.
    static constexpr std::size_t kMaxHeldCommands = 8;

private:
    struct PendingResponse {
        Micros time;
        ResponseHandler handler;
        // Tells a replaced entry from its replacement while a handler runs.
        std::uint64_t serial = 0;
    };
    // A command made while an earlier one with its code and tag waited for its answer. The drive
    // echoes only the code and tag, so the two answers could not be told apart: it is sent once
    // the earlier one is answered or has timed out, and its 2 s start then.
    struct HeldCommand {
        Bytes payload;
        ResponseHandler handler;
        // Went out at once (a stop): only its handler waits its turn for an answer.
        bool sent = false;
    };

    // --- packet layer ---
    void _init();
    void checkTransportStatus();
    void _sendBeacon();
    void _sendPing();
    void _sendCmd(const Bytes& payload);
    // Receive entry handed to both transports: appends, and parses at the end of the batch when
    // the transport tells it (`batchEnds`), else schedules one parse step.
    void _packetFromMotor(const Bytes& bytes, bool isSerial, bool batchEnds);
    // A transport's batch of chunks is complete: parses what it brought, in the same turn.
    void _batchEnded();
    // Schedules one parse step, unless one is queued already.
    void _queueParse();
    // Parses everything buffered now.
    void _parseBuffered();
    // Consumes one complete data or response packet; an error is logged and the packet dropped.
    void _dataFromMotor(std::uint32_t packetType, ByteView payload);
    void _checkPacketFailover();
    void _errorFromMotor();
    void _tryConnectSerial();
    void _tryConnectSocket();
    // Opens one transport: `connectedFlag` follows its opening; a failure is logged with
    // `failureText` (looked up in the text table) and reported as a disconnect.
    void _tryConnect(Transport& transport, bool& connectedFlag, const char* failureText);
    void _onTransportConnected();
    // Stops the link timer and a pending ping-age check.
    void _cancelLinkTimer();
    void _linkTick();
    void _checkPingAge();
    // The serial transport while it is open, else the UDP one while it is bound, else none.
    Transport* _activeTransport();
    void _sendToActive(const Bytes& bytes);

    // --- what the receiver finds ---
    void onHeaderCrcError(ByteView header, std::size_t buffered) override;
    void onBeacon(const aspep::Beacon& peer) override;
    void onPing() override;
    void onNack(int code) override;
    void onPayloadSizeOk() override;
    void onBadPayloadSize(std::uint32_t type, std::uint32_t length, bool resumed) override;
    void onWaitingForPayload(std::size_t received, std::uint32_t length) override;
    void onPayloadWaitGivenUp(std::size_t received, std::uint32_t length) override;
    void onPacket(std::uint32_t type, ByteView payload) override;
    // A step queued before a firmware update took the link must not touch it.
    bool keepParsing() override { return !_updatingFirmware; }

    // --- what the firmware updater borrows ---
    bool transportUp() override;
    void suspendLink() override { _cancelLinkTimer(); }
    void resumeLink() override { _init(); }
    void requestBootloader() override;
    void setRawExchange(bool on) override;
    void sendRaw(const Bytes& bytes, bool unspaced) override;
    UpdateRxChannel& rawChannel() override { return _updateRxChannel; }

    // --- command layer ---
    void _checkResponseHandler(int code, int tag, ResponseHandler handler);
    // Files the handler and sends the payload, or holds both while the code and tag are taken.
    // `mayWait` false: the command goes out at once all the same (a stop never waits, nor does
    // the bootloader request, whose answer nobody awaits); only its handler waits its turn.
    void _sendCommand(int code, int tag, const Bytes& payload, ResponseHandler handler,
                      bool mayWait = true);
    void _cmdUserCmd(int userCmdId, const Bytes& data, ResponseHandler handler, bool mayWait);
    [[nodiscard]] bool _awaitingAnswer(int code, int tag) const;
    // Sends the oldest command held under the code and tag, now that they are free.
    void _releaseHeldCommand(int code, int tag);
    // Every held command's handler gets an empty list, and none of them is sent: the link they
    // were made for is gone, or a firmware update has it.
    void _giveUpHeldCommands(const char* why);
    // Calls a handler with an empty list; what it throws is logged, as for the sweep.
    void _callWithoutAnswer(const ResponseHandler& handler);
    // The link was up and is not any more: counted, held commands given up, reported.
    void _linkLost();
    // Calls every handler waiting more than 2 s with an empty list (run by the link timer).
    void _sweepResponseHandlers();
    void _handlePacket(std::uint32_t packetType, ByteView payload);
    // Throws when the response is too short to carry its command echo.
    void _matchResponse(ByteView payload);
    void _splitDataLog(ByteView payload);

    EventLoop& _loop;
    const CBLocalizations& _uiContext;
    std::unique_ptr<Transport> _socketTransport;
    std::unique_ptr<Transport> _serialTransport;
    bool _socketConnected = false;
    bool _serialConnected = false;
    Micros _lastPingTime;
    bool _updatingFirmware = false;
    int _packetFailCnt = 0;
    AspepReceiver _receiver;
    // A parse step is queued and has not begun: chunks arriving meanwhile are parsed by it, so a
    // transport that hands on a batch of chunks in one turn costs one step.
    bool _parseQueued = false;
    // Chunks came from a transport that tells its batch ends: its next batch end parses them.
    bool _parseAtBatchEnd = false;
    // A parse runs: a batch that ends meanwhile gets a step, since parses never nest.
    bool _parsing = false;
    UpdateRxChannel _updateRxChannel;
    // command code -> tag -> the one pending entry.
    std::map<int, std::map<int, PendingResponse>> _responseHandlers;
    std::uint64_t _nextResponseSerial = 0;
    // (command code, tag) -> the commands held behind its pending entry, oldest first.
    std::map<std::pair<int, int>, std::deque<HeldCommand>> _heldCommands;

    Callback _onConnected, _onDisconnected, _onBeacon, _onPing;
    DataLogCallback _onDataLog;
    ErrorCallback _onError;

    TimerHandle _aspepStateCheckTimer;
    TimerHandle _pingAgeTimer;
    FirmwareUpdater _updater{_loop, *this};
    // Last: nothing wrapped (posted parse steps, transport callbacks) runs while the rest goes.
    LifeGuard _guard;
};

}  // namespace rovanta
