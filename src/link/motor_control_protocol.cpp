// The packet layer of the drive link: transport choice, framing, the BEACON/PING link state
// machine on what the receiver finds, and what the firmware updater borrows of the link. The
// command layer is in motor_control_protocol_commands.cpp.

#include "link/motor_control_protocol.h"

#include <exception>
#include <string>

#include "base/text_forms.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

constexpr Micros kLinkTimerPeriod = 2 * kSeconds;
constexpr Micros kPingAgeCheckDelay = 200 * kMillis;
constexpr Micros kPingAgeLimit = 3 * kSeconds;
constexpr int kFailuresBeforeReconnect = 5;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

const char* nackReason(int code) {
    switch (code) {
        case aspep::kNackBadPacketType:
            return "包类型错误";
        case aspep::kNackBadPacketSize:
            return "包大小错误";
        case aspep::kNackBadHeaderCrc:
            return "头部CRC错误";
        case aspep::kNackBadDataCrc:
            return "CRC数据错误";
        default:
            return "无错误";
    }
}

}  // namespace

MotorControlProtocol::MotorControlProtocol(EventLoop& loop, const CBLocalizations& uiContext,
                                           std::unique_ptr<Transport> socketTransport,
                                           std::unique_ptr<Transport> serialTransport)
    : _loop(loop),
      _uiContext(uiContext),
      _socketTransport(std::move(socketTransport)),
      _serialTransport(std::move(serialTransport)),
      _lastPingTime(loop.now()) {
    for (Transport* transport : {_socketTransport.get(), _serialTransport.get()})
        transport->setBatchEnd(_guard.wrap([this] { _batchEnded(); }));
    _init();
}

MotorControlProtocol::~MotorControlProtocol() {
    _guard.revoke();
    _cancelLinkTimer();
}

void MotorControlProtocol::setCallbacks(Callback onConnected, Callback onDisconnected,
                                        Callback onBeacon, Callback onPing,
                                        DataLogCallback onDataLog, ErrorCallback onError) {
    _onConnected = std::move(onConnected);
    _onDisconnected = std::move(onDisconnected);
    _onBeacon = std::move(onBeacon);
    _onPing = std::move(onPing);
    _onDataLog = std::move(onDataLog);
    _onError = std::move(onError);
}

// --- link timer ---

void MotorControlProtocol::_init() {
    DebugLogger::d("_init()");
    checkTransportStatus();
    // _init runs again when a firmware update hands the link back; never keep two timers.
    _cancelLinkTimer();
    _aspepStateCheckTimer.startPeriodic(_loop, kLinkTimerPeriod, [this] { _linkTick(); });
}

void MotorControlProtocol::_cancelLinkTimer() {
    _aspepStateCheckTimer.cancel();
    _pingAgeTimer.cancel();
}

void MotorControlProtocol::_linkTick() {
    if (aspepState == ASPEP_sm_type::aspepIdle) {
        _sendBeacon();
        if (_onBeacon)
            _onBeacon();
    } else {
        _sendPing();
        if (_onPing)
            _onPing();
        _pingAgeTimer.start(_loop, kPingAgeCheckDelay, [this] { _checkPingAge(); });
    }
    checkTransportStatus();
    _sweepResponseHandlers();
}

void MotorControlProtocol::_checkPingAge() {
    if (_loop.now() - _lastPingTime > kPingAgeLimit) {
        aspepState = ASPEP_sm_type::aspepIdle;
        _linkLost();
        _sendBeacon();
    }
}

void MotorControlProtocol::_linkLost() {
    health.onLost(_loop.now());
    if (_onDisconnected)
        _onDisconnected();
    // Nothing made for the lost link goes out on the next one: a held start or ramp would reach
    // the drive seconds after the operator asked for it.
    _giveUpHeldCommands("the link was lost");
}

// --- transports ---

void MotorControlProtocol::checkTransportStatus() {
    if (_serialTransport->isAvailable()) {
        _serialConnected = _serialTransport->isConnected();
        if (!_serialConnected)
            _tryConnectSerial();
    } else {
        _serialConnected = false;
        _socketConnected = _socketTransport->isConnected();
        if (!_socketConnected)
            _tryConnectSocket();
    }
}

void MotorControlProtocol::_tryConnectSerial() {
    _tryConnect(*_serialTransport, _serialConnected, "串口连接电机出错!");
}

void MotorControlProtocol::_tryConnectSocket() {
    _tryConnect(*_socketTransport, _socketConnected, "socket连接电机出错!");
}

void MotorControlProtocol::_tryConnect(Transport& transport, bool& connectedFlag,
                                       const char* failureText) {
    transport.connect(_guard.wrap([this, &transport](const Bytes& chunk, bool isSerial) {
        _packetFromMotor(chunk, isSerial, transport.endsBatches());
    }),
                      _guard.wrap([this, &connectedFlag](bool opened) {
                          connectedFlag = opened;
                          if (opened)
                              _onTransportConnected();
                      }),
                      _guard.wrap([this, failureText](const std::string& error) {
                          _linkLost();
                          DebugLogger::e(_uiContext.toLocal(failureText) + ", error: " + error);
                      }));
}

void MotorControlProtocol::_onTransportConnected() {
    _lastPingTime = _loop.now();
    _sendBeacon();
}

Transport* MotorControlProtocol::_activeTransport() {
    if (_serialConnected)
        return _serialTransport.get();
    if (_socketConnected)
        return _socketTransport.get();
    return nullptr;
}

void MotorControlProtocol::_sendToActive(const Bytes& bytes) {
    if (Transport* transport = _activeTransport())
        transport->send(bytes);
}

// --- sending ---

void MotorControlProtocol::_sendBeacon() {
    if (_updatingFirmware)
        return;
    _sendToActive(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
}

void MotorControlProtocol::_sendPing() {
    if (_updatingFirmware)
        return;
    _sendToActive(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
}

void MotorControlProtocol::_sendCmd(const Bytes& payload) {
    if (_updatingFirmware)
        return;
    DebugLogger::v([&] { return "_sendCmd(cmd: " + formatBytes(payload) + ")"; });
    if (aspepState != ASPEP_sm_type::aspepConnected) {
        _errorFromMotor();
        return;
    }
    _sendToActive(aspep::framePacket(aspep::kData, payload));
}

void MotorControlProtocol::_errorFromMotor() {
    if (_onError)
        _onError(mcp::kNotConnected);
}

// --- receiving ---

void MotorControlProtocol::_packetFromMotor(const Bytes& bytes, bool isSerial, bool batchEnds) {
    if (_updatingFirmware) {
        // Only the transport that carries the update feeds the bootloader conversation.
        if (isSerial == _serialConnected)
            _updateRxChannel.publish(bytes);
        DebugLogger::v([&] {
            return "[UPDATE]_packetFromMotor(isSerial: " + std::string(boolText(isSerial)) +
                   ", packetLen: " + std::to_string(bytes.size()) +
                   ", packet: " + formatBytes(bytes) + ")";
        });
        return;
    }
    _receiver.append(bytes);
    health.add(&LinkCounts::bytesReceived, bytes.size());
    DebugLogger::v([&] {
        return "_packetFromMotor(packetLen: " + std::to_string(bytes.size()) +
               ", rxBufferLen: " + std::to_string(_receiver.rxBuffer().size()) +
               ", packet: " + formatBytes(bytes) + ")";
    });
    // The batch's end comes in this very turn and parses the lot: no step, and no turn of the
    // loop, of its own.
    if (batchEnds) {
        _parseAtBatchEnd = true;
        return;
    }
    _queueParse();
}

void MotorControlProtocol::_queueParse() {
    // One step parses everything buffered by the time it runs; chunks that arrive before it
    // begins need no step of their own.
    if (_parseQueued)
        return;
    _parseQueued = true;
    _loop.post(_guard.wrap([this] {
        _parseQueued = false;  // chunks appended from here on (an answer at once) queue a new step
        _parseBuffered();
    }));
}

void MotorControlProtocol::_batchEnded() {
    if (!_parseAtBatchEnd)
        return;
    _parseAtBatchEnd = false;
    // A batch that ends inside a parse (a stand-in drive answering at once) is left to a step:
    // one parse never runs inside another.
    if (_parsing) {
        _queueParse();
        return;
    }
    _parseBuffered();
}

void MotorControlProtocol::_parseBuffered() {
    // What the parse finds may send, close the transports or destroy this link.
    const LifeGuard::Watch alive = _guard.watch();
    _parsing = true;
    _receiver.parse(_loop.now(), *this);
    if (alive.alive())
        _parsing = false;
}

void MotorControlProtocol::_checkPacketFailover() {
    ++_packetFailCnt;
    bool lost = false;
    if (_packetFailCnt > kFailuresBeforeReconnect) {
        health.add(&LinkCounts::failovers);
        _socketTransport->disconnect();
        _serialTransport->disconnect();
        lost = aspepState == ASPEP_sm_type::aspepConnected;
        aspepState = ASPEP_sm_type::aspepIdle;
    }
    DebugLogger::v([&] {
        return "_checkPacketFailover(packetFailCnt: " + std::to_string(_packetFailCnt) + ")";
    });
    // A connected link that fails over is lost like one whose drive went silent: counted, and
    // reported, so the next handshake counts as a reconnect and the screens mark the gap.
    if (lost)
        _linkLost();
}

void MotorControlProtocol::onHeaderCrcError(ByteView header, std::size_t buffered) {
    DebugLogger::w([&] {
        return _uiContext.toLocal("头部CRC错误!") + "(header: " + formatBytes(header) +
               ", len: " + std::to_string(buffered) + ")";
    });
    health.add(&LinkCounts::headerCrcFailures);
    _checkPacketFailover();
}

void MotorControlProtocol::onBeacon(const aspep::Beacon& peer) {
    DebugLogger::d([&] {
        return "BEACON received(state=" + toString(aspepState) +
               ", version: " + std::to_string(peer.version) +
               ", CRC: " + std::to_string(peer.dataCrc) +
               ", syncRx: " + std::to_string(peer.syncRxSize) +
               ", syncTx: " + std::to_string(peer.syncTxSize) +
               ", async: " + std::to_string(peer.asyncSize) + ")";
    });
    if (aspepState == ASPEP_sm_type::aspepIdle) {
        _sendPing();
        aspepState = ASPEP_sm_type::aspepConfigured;
    }
}

void MotorControlProtocol::onPing() {
    DebugLogger::d([&] { return "PING received(state=" + toString(aspepState) + ")"; });
    _packetFailCnt = 0;
    _lastPingTime = _loop.now();
    if (aspepState == ASPEP_sm_type::aspepConfigured) {
        aspepState = ASPEP_sm_type::aspepConnected;
        health.onConnected(_loop.now());
        if (_onConnected)
            _onConnected();
    }
}

void MotorControlProtocol::onNack(int code) {
    DebugLogger::w([&] {
        return _uiContext.toLocal("收到NACK") + "(error: " + _uiContext.toLocal(nackReason(code)) +
               ")";
    });
    health.addNack(code);
    _checkPacketFailover();
}

void MotorControlProtocol::onPayloadSizeOk() {
    _packetFailCnt = 0;
}

void MotorControlProtocol::onBadPayloadSize(std::uint32_t type, std::uint32_t length,
                                            bool resumed) {
    health.add(&LinkCounts::badPacketSizes);
    _checkPacketFailover();
    DebugLogger::w([&] {
        return _uiContext.toLocal(resumed ? "包大小错误" : "数据包大小") +
               "(type: " + std::to_string(type) + ", len: " + std::to_string(length) + ")错误";
    });
}

void MotorControlProtocol::onWaitingForPayload(std::size_t received, std::uint32_t length) {
    DebugLogger::d([&] {
        return _uiContext.toLocal("等待更多数据, 暂不处理") + "(recvd=" + std::to_string(received) +
               ", len=" + std::to_string(length) + ")";
    });
}

void MotorControlProtocol::onPayloadWaitGivenUp(std::size_t received, std::uint32_t length) {
    DebugLogger::w([&] {
        return _uiContext.toLocal("等待更多数据超时") + "(recvd=" + std::to_string(received) +
               ", len=" + std::to_string(length) + ")";
    });
    health.add(&LinkCounts::payloadWaitsGivenUp);
    _checkPacketFailover();
}

void MotorControlProtocol::onPacket(std::uint32_t type, ByteView payload) {
    _dataFromMotor(type, payload);
}

void MotorControlProtocol::_dataFromMotor(std::uint32_t packetType, ByteView payload) {
    try {
        _handlePacket(packetType, payload);
    } catch (const std::exception& error) {
        DebugLogger::w(_uiContext.toLocal("处理数据出错") + ", error: " + error.what());
    } catch (...) {
        DebugLogger::w(_uiContext.toLocal("处理数据出错") + ", error: unknown");
    }
}

// --- lent to the firmware updater ---

bool MotorControlProtocol::transportUp() {
    return (_serialTransport->isAvailable() && _serialTransport->isConnected()) ||
           _socketTransport->isConnected();
}

void MotorControlProtocol::requestBootloader() {
    // Its answer is not awaited: it never waits behind another user command.
    _cmdUserCmd(
        mcp::kUserEnterBootloader, {}, [](const Bytes&) {}, false);
}

void MotorControlProtocol::setRawExchange(bool on) {
    _updatingFirmware = on;
    // The packet stream was interrupted by the raw exchange; parsing starts afresh.
    if (!on)
        _receiver.reset();
    // Held commands never go out: not to the bootloader, and not to the firmware that restarts
    // after it, seconds after they were made.
    _giveUpHeldCommands("a firmware update has the link");
}

void MotorControlProtocol::sendRaw(const Bytes& bytes, bool unspaced) {
    if (!unspaced) {
        _sendToActive(bytes);
    } else if (Transport* transport = _activeTransport()) {
        transport->sendUnspaced(bytes);
    }
}

}  // namespace rovanta
