// The packet layer of the drive link: transport choice, framing, the receive path and the
// BEACON/PING link state machine. The command layer is in motor_control_protocol_commands.cpp.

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
constexpr Micros kMoreDataWait = 1 * kSeconds;
constexpr int kFailuresBeforeReconnect = 5;

const char* boolText(bool value) {
    return value ? "true" : "false";
}

const char* nackReason(std::uint32_t code) {
    switch (code) {
        case 1:
            return "包类型错误";
        case 2:
            return "包大小错误";
        case 4:
            return "头部CRC错误";
        case 5:
            return "CRC数据错误";
        default:
            return "无错误";
    }
}

}  // namespace

MotorControlProtocol::MotorControlProtocol(EventLoop& loop, const CBLocalizations& uiContext,
                                           std::unique_ptr<Transport> socketTransport,
                                           std::unique_ptr<Transport> serialTransport)
    : lastPingTime(loop.now()),
      waitMoreDataSince(loop.now()),
      _loop(loop),
      _uiContext(uiContext),
      _socketTransport(std::move(socketTransport)),
      _serialTransport(std::move(serialTransport)) {
    _init();
}

MotorControlProtocol::~MotorControlProtocol() {
    *_alive = false;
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
    aspepStateCheckTimer = _loop.startPeriodic(kLinkTimerPeriod, [this] { _linkTick(); });
}

void MotorControlProtocol::_cancelLinkTimer() {
    if (aspepStateCheckTimer != 0)
        _loop.cancel(aspepStateCheckTimer);
    if (_pingAgeTimer != 0)
        _loop.cancel(_pingAgeTimer);
    aspepStateCheckTimer = 0;
    _pingAgeTimer = 0;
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
        if (_pingAgeTimer != 0)
            _loop.cancel(_pingAgeTimer);
        _pingAgeTimer = _loop.startTimer(kPingAgeCheckDelay, [this] {
            _pingAgeTimer = 0;
            _checkPingAge();
        });
    }
    checkTransportStatus();
    _sweepResponseHandlers();
}

void MotorControlProtocol::_checkPingAge() {
    if (_loop.now() - lastPingTime > kPingAgeLimit) {
        aspepState = ASPEP_sm_type::aspepIdle;
        health.onLost(_loop.now());
        if (_onDisconnected)
            _onDisconnected();
        _sendBeacon();
    }
}

// --- transports ---

void MotorControlProtocol::checkTransportStatus() {
    if (_serialTransport->isAvailable()) {
        serialConnected = _serialTransport->isConnected();
        if (!serialConnected)
            _tryConnectSerial();
    } else {
        serialConnected = false;
        socketConnected = _socketTransport->isConnected();
        if (!socketConnected)
            _tryConnectSocket();
    }
}

void MotorControlProtocol::_tryConnectSerial() {
    _tryConnect(*_serialTransport, serialConnected, "串口连接电机出错!");
}

void MotorControlProtocol::_tryConnectSocket() {
    _tryConnect(*_socketTransport, socketConnected, "socket连接电机出错!");
}

void MotorControlProtocol::_tryConnect(Transport& transport, bool& connectedFlag,
                                       const char* failureText) {
    auto alive = _aliveToken();
    transport.connect(
        [this, alive](const Bytes& chunk, bool isSerial) {
            if (!alive.expired())
                _packetFromMotor(chunk, isSerial);
        },
        [this, alive, &connectedFlag](bool opened) {
            if (alive.expired())
                return;
            connectedFlag = opened;
            if (opened)
                _onTransportConnected();
        },
        [this, alive, failureText](const std::string& error) {
            if (alive.expired())
                return;
            health.onLost(_loop.now());
            if (_onDisconnected)
                _onDisconnected();
            DebugLogger::e(_uiContext.toLocal(failureText) + ", error: " + error);
        });
}

void MotorControlProtocol::_onTransportConnected() {
    lastPingTime = _loop.now();
    _sendBeacon();
}

Transport* MotorControlProtocol::_activeTransport() {
    if (serialConnected)
        return _serialTransport.get();
    if (socketConnected)
        return _socketTransport.get();
    return nullptr;
}

void MotorControlProtocol::_sendToActive(const Bytes& bytes) {
    if (Transport* transport = _activeTransport())
        transport->send(bytes);
}

// --- sending ---

void MotorControlProtocol::_sendBeacon() {
    if (updatingFirmware)
        return;
    _sendToActive(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
}

void MotorControlProtocol::_sendPing() {
    if (updatingFirmware)
        return;
    _sendToActive(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
}

void MotorControlProtocol::_sendCmd(const Bytes& payload) {
    if (updatingFirmware)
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
        _onError(15);
}

// --- receiving ---

void MotorControlProtocol::_packetFromMotor(const Bytes& bytes, bool isSerial) {
    if (updatingFirmware) {
        // Only the transport that carries the update feeds the bootloader conversation.
        if (isSerial == serialConnected)
            updateRxChannel.publish(bytes);
        DebugLogger::v([&] {
            return "[UPDATE]_packetFromMotor(isSerial: " + std::string(boolText(isSerial)) +
                   ", packetLen: " + std::to_string(bytes.size()) +
                   ", packet: " + formatBytes(bytes) + ")";
        });
        return;
    }
    rxBuffer.append(bytes);
    health.add(&LinkCounts::bytesReceived, bytes.size());
    DebugLogger::v([&] {
        return "_packetFromMotor(packetLen: " + std::to_string(bytes.size()) +
               ", rxBufferLen: " + std::to_string(rxBuffer.size()) +
               ", packet: " + formatBytes(bytes) + ")";
    });
    _loop.post([this, alive = _aliveToken()] {
        if (!alive.expired())
            _parseStep();
    });
}

void MotorControlProtocol::_checkPacketFailover() {
    ++packetFailCnt;
    if (packetFailCnt > kFailuresBeforeReconnect) {
        health.add(&LinkCounts::failovers);
        _socketTransport->disconnect();
        _serialTransport->disconnect();
        aspepState = ASPEP_sm_type::aspepIdle;
    }
    DebugLogger::v([&] {
        return "_checkPacketFailover(packetFailCnt: " + std::to_string(packetFailCnt) + ")";
    });
}

void MotorControlProtocol::_parseStep() {
    // A step queued before a firmware update took the link must not touch it.
    if (updatingFirmware)
        return;
    const bool beganInPayload = aspepTlState == ASPEP_TL_sm_type::waitingPayload;
    bool firstPass = true;
    for (;; firstPass = false) {
        if (updatingFirmware)
            return;
        if (aspepTlState == ASPEP_TL_sm_type::waitingPacket) {
            if (rxBuffer.size() < 4)
                return;
            rxHeader = aspep::readWordLE(rxBuffer.view().data());
            if (!aspep::headerCrcOk(rxHeader) && !skipHeaderCrcCheck) {
                DebugLogger::w([&] {
                    return _uiContext.toLocal("头部CRC错误!") +
                           "(header: " + formatBytes(rxBuffer.view().first(4)) +
                           ", len: " + std::to_string(rxBuffer.size()) + ")";
                });
                rxBuffer.clear();
                health.add(&LinkCounts::headerCrcFailures);
                _checkPacketFailover();
                continue;
            }
            // The header leaves the buffer before anything it triggers runs.
            rxBuffer.consume(4);
            rxPacketType = rxHeader & 0x0F;
            switch (rxPacketType) {
                case aspep::kBeacon: {
                    const ASPEP_sm_type before = aspepState;
                    aspepVersion = static_cast<int>((rxHeader >> 4) & 0x07);
                    peerDataCrc = static_cast<int>((rxHeader >> 7) & 0x01);
                    syncRxSize = static_cast<int>(((rxHeader >> 8) & 0x3F) + 1) * 32;
                    syncTxSize = static_cast<int>(((rxHeader >> 14) & 0x7F) + 1) * 32;
                    asyncSize = static_cast<int>((rxHeader >> 21) & 0x7F) * 64;
                    DebugLogger::d([&] {
                        return "BEACON received(state=" + toString(before) +
                               ", version: " + std::to_string(aspepVersion) +
                               ", CRC: " + std::to_string(peerDataCrc) +
                               ", syncRx: " + std::to_string(syncRxSize) +
                               ", syncTx: " + std::to_string(syncTxSize) +
                               ", async: " + std::to_string(asyncSize) + ")";
                    });
                    if (aspepState == ASPEP_sm_type::aspepIdle) {
                        _sendPing();
                        aspepState = ASPEP_sm_type::aspepConfigured;
                    }
                    break;
                }
                case aspep::kPing:
                    DebugLogger::d(
                        [&] { return "PING received(state=" + toString(aspepState) + ")"; });
                    packetFailCnt = 0;
                    lastPingTime = _loop.now();
                    if (aspepState == ASPEP_sm_type::aspepConfigured) {
                        aspepState = ASPEP_sm_type::aspepConnected;
                        health.onConnected(_loop.now());
                        if (_onConnected)
                            _onConnected();
                    }
                    break;
                case aspep::kData:
                case aspep::kResponse:
                    rxPacketLen = (rxHeader >> 4) & 0x1FFF;
                    aspepTlState = ASPEP_TL_sm_type::waitingPayload;
                    rxRecvdLen = 0;
                    break;
                case aspep::kNack:
                    DebugLogger::w([&] {
                        return _uiContext.toLocal("收到NACK") +
                               "(error: " + _uiContext.toLocal(nackReason((rxHeader >> 8) & 0xFF)) +
                               ")";
                    });
                    health.addNack(static_cast<int>((rxHeader >> 8) & 0xFF));
                    _checkPacketFailover();
                    break;
                default:
                    break;
            }
            if (aspepTlState != ASPEP_TL_sm_type::waitingPayload)
                continue;
        }

        // waitingPayload
        const bool sizeOk =
            (rxPacketType == aspep::kResponse &&
             rxPacketLen <= static_cast<std::uint32_t>(syncTxSize)) ||
            (rxPacketType == aspep::kData && rxPacketLen <= static_cast<std::uint32_t>(asyncSize));
        if (!sizeOk) {
            health.add(&LinkCounts::badPacketSizes);
            waitingMoreData = false;
            rxBuffer.clear();
            _checkPacketFailover();
            aspepTlState = ASPEP_TL_sm_type::waitingPacket;
            const bool resumed = beganInPayload && firstPass;
            DebugLogger::w([&] {
                return _uiContext.toLocal(resumed ? "包大小错误" : "数据包大小") +
                       "(type: " + std::to_string(rxPacketType) +
                       ", len: " + std::to_string(rxPacketLen) + ")错误";
            });
            rxPacketLen = 0;
            return;
        }
        packetFailCnt = 0;
        rxRecvdLen = rxBuffer.size();
        if (rxBuffer.size() < rxPacketLen) {
            if (!waitingMoreData) {
                waitMoreDataSince = _loop.now();
                waitingMoreData = true;
            }
            auto tail = [&] {
                return "(recvd=" + std::to_string(rxRecvdLen) +
                       ", len=" + std::to_string(rxPacketLen) + ")";
            };
            if (_loop.now() - waitMoreDataSince <= kMoreDataWait) {
                DebugLogger::d(
                    [&] { return _uiContext.toLocal("等待更多数据, 暂不处理") + tail(); });
                return;
            }
            DebugLogger::w([&] { return _uiContext.toLocal("等待更多数据超时") + tail(); });
            rxBuffer.clear();
            health.add(&LinkCounts::payloadWaitsGivenUp);
            _checkPacketFailover();
            waitingMoreData = false;
            aspepTlState = ASPEP_TL_sm_type::waitingPacket;
            return;
        }
        waitingMoreData = false;
        aspepTlState = ASPEP_TL_sm_type::waitingPacket;
        // The view is read only before a handler runs (a handler may append to the buffer, which
        // moves its storage); the bytes in front stay in place, so consuming afterwards is exact.
        const std::size_t length = rxPacketLen;
        _dataFromMotor(rxPacketType, rxBuffer.view().first(length));
        rxBuffer.consume(length);
    }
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

}  // namespace rovanta
