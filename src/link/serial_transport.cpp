/*
 * Drives a serial link through one open port, a connected flag and the last pick, which have to
 * agree. Connecting lists the ports, matches the choice against them, closes the old port, then
 * opens, configures and reads the new one. The availability and connection checks also change
 * state: they may renew the pick, clear the flag or close the port. Outgoing packets pass the
 * flag, then a spacing timer unless sent unspaced, and end in one bounded write loop.
 */
#include "link/serial_transport.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "base/text_forms.h"
#include "link/link_settings.h"
#include "link/transport_sending.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

// A port list or port check that failed while telling availability or connection.
void logStatusCheckError(const std::string& error) {
    DebugLogger::e("Exception encountered while getting serial port connection status, error: " +
                   error);
}

}  // namespace

// lastSendTime starts at construction, so a first send() within 20 ms of it waits as if it
// followed another packet.
SerialTransport::SerialTransport(EventLoop& loop, const CBLocalizations& uiContext_,
                                 std::shared_ptr<PreferencesStore> prefs_,
                                 std::unique_ptr<SerialPortApi> api,
                                 std::unique_ptr<SerialDeviceProbe> probe)
    : _loop(loop),
      _api(std::move(api)),
      lastSendTime(loop.now()),
      uiContext(uiContext_),
      prefs(std::move(prefs_)),
      _guide(std::move(probe)) {
    if (!prefs)
        return;
    // The store may finish loading after the constructor has returned. Until this callback has
    // run, _prefsReady is false, and without an override isAvailable() and isConnected() return
    // false at once.
    prefs->whenReady(_guard.wrap([this] {
        _prefsReady = true;
        if (!prefs->getString(kSelectedSerialDevice)) {
            prefs->setString(kSelectedSerialDevice, "unknown");
        }
    }));
}

SerialTransport::~SerialTransport() {
    // Revoked before the port closes: closing joins the reader, and a chunk or error it still
    // hands over must not reach a transport that is being destroyed.
    _guard.revoke();
    _closePort();
}

void SerialTransport::setPortOverride(std::optional<std::string> portName) {
    _portOverride = std::move(portName);
}

bool SerialTransport::_canReadSelection() const {
    return _portOverride || (prefs && _prefsReady);
}

std::optional<std::string> SerialTransport::_selection() const {
    if (_portOverride)
        return _portOverride;
    if (!prefs || !_prefsReady)
        return std::nullopt;
    return prefs->getString(kSelectedSerialDevice);
}

std::optional<SerialChoice> SerialTransport::_choice() const {
    if (_portOverride)
        return SerialChoice{*_portOverride, std::nullopt, ""};
    if (!prefs || !_prefsReady)
        return std::nullopt;
    return readSerialChoice(*prefs);
}

// Records the choice and the port found for it together, because isConnected() needs the pair. For
// a choice COM3 whose adapter is now listed as COM7, _pickedChoice names COM3 and _picked holds
// COM7.
SerialPortPick SerialTransport::_pick(const std::vector<SerialPortInfo>& listed) {
    _pickedChoice = _choice();
    SerialPortPick pick = pickSerialPort(_pickedChoice, listed);
    _picked = pick.port;
    return pick;
}

void SerialTransport::_closePort() {
    if (!port)
        return;
    // Take the port out of the field first: closing joins the reader, and nothing may reach the
    // port through the field meanwhile.
    auto closing = std::move(port);
    closing->close();
}

bool SerialTransport::isAvailable() {
    if (!_canReadSelection())
        return false;
    try {
        auto listed = _api->listPorts();
        // A failed listing proves nothing about the ports, so connected stays as it was; an empty
        // list, below, clears it.
        if (!listed.ok()) {
            logStatusCheckError(*listed.error);
            return false;
        }
        if (listed.value.empty()) {
            connected = false;
            return false;
        }
        if (!_portOverride)
            prefs->reload();
        const SerialPortPick pick = _pick(listed.value);
        _guide.reportPick(_pickedChoice, pick);
        if (pick.port)
            return true;
        connected = false;
        return false;
    } catch (const std::exception& error) {
        logStatusCheckError(error.what());
        return false;
    }
}

bool SerialTransport::isConnected() {
    if (!_canReadSelection())
        return false;
    try {
        // With COM3 chosen but found as COM7, target is COM7 and the open COM7 counts as
        // connected. Once COM5 is stored instead, the name no longer matches the last pick, target
        // becomes COM5 and the COM7 port is closed.
        auto selected = _selection();
        // The chosen adapter may be open under the name it was found by.
        auto target = selected && _pickedChoice && _pickedChoice->name == *selected && _picked
                          ? _picked
                          : selected;
        if (target && port && port->name() == *target) {
            connected = port->isOpen();
        } else {
            // Nothing chosen, nothing opened yet, or the operator chose another port since.
            _closePort();
            connected = false;
        }
        return connected;
    } catch (const std::exception& error) {
        // A check that threw says nothing about the port, so the flag is returned as it stands.
        logStatusCheckError(error.what());
        return connected;
    }
}

void SerialTransport::connect(Receive receive, Opened opened, Failed /*failed*/) {
    bool result = false;
    try {
        result = _connect(receive);
    } catch (const std::exception& error) {
        DebugLogger::e(_text("连接串口出现异常") + ", error: " + error.what());
        connected = false;
        result = false;
    }
    completeConnectLater(_loop, _guard, std::move(opened), result);
}

bool SerialTransport::_connect(const Receive& receive) {
    auto fail = [this](const std::string& error) {
        DebugLogger::e(_text("连接串口出现异常") + ", error: " + error);
        connected = false;
        return false;
    };
    auto listed = _api->listPorts();
    if (!listed.ok())
        return fail(*listed.error);
    const std::vector<std::string> names = serialPortNames(listed.value);
    if (names.empty()) {
        DebugLogger::i(_text("没有找到串口设备!"));
        return false;
    }
    DebugLogger::i(_text("找到串口设备") + ": " + formatList(names));
    // Asked before the pick so that the log tells two cases apart: no choice can be read, or the
    // choice matches none of the listed ports.
    auto selected = _selection();
    if (!selected) {
        DebugLogger::w(_text("请选择串口设备!"));
        return false;
    }
    const SerialPortPick pick = _pick(listed.value);
    if (!pick.port) {
        DebugLogger::w(_text("请选择正确的串口设备!"));
        _guide.reportPick(_pickedChoice, pick);
        return false;
    }
    _guide.reportPick(_pickedChoice, pick);
    const std::string name = *pick.port;
    // A port left from an earlier opening is closed before its successor opens.
    _closePort();
    auto opening = _api->open(name);
    if (!opening.ok()) {
        DebugLogger::w(_text("无法打开串口") + ": " + name);
        _guide.openFailed(name, opening);
        return false;
    }
    port = std::move(opening.port);
    if (auto error = port->configure()) {
        _closePort();
        return fail(*error);
    }
    DebugLogger::i(_text("打开串口设备") + ": " + name);
    // Set before the reader starts: onError clears the flag, and setting it after startReader()
    // could hide an error reported in between.
    connected = true;
    _guide.opened();
    auto onChunk = _guard.wrap([receive](const Bytes& chunk) {
        if (receive)
            receive(chunk, true);
    });
    auto onError = _guard.wrap([this](const std::string& error) {
        _closePort();
        connected = false;
        DebugLogger::e(_text("串口出现错误") + ", error: " + error);
    });
    port->startReader(std::move(onChunk), std::move(onError));
    return true;
}

void SerialTransport::disconnect() {
    _closePort();
    connected = false;
    DebugLogger::w(_text("串口连接断开!"));
}

void SerialTransport::send(const Bytes& bytes) {
    if (!connected)
        return;
    try {
        // Runs after send() has returned, so it keeps its own copy of the bytes for the log. If
        // the port closed during the wait, a non-empty packet comes back with 0 written and no
        // error, and is logged as a short send.
        sendAsync(bytes, [this, bytes](const SendResult& result) {
            if (result.error) {
                DebugLogger::e(_text("发送串口数据出现异常") + ", error: " + *result.error);
            } else {
                logSendOutcome(uiContext, "串口传输出错!", "串口传输成功!", result.written,
                               result.attempts, bytes);
            }
        });
    } catch (const std::exception& error) {
        DebugLogger::e(_text("发送串口数据出现异常") + ", error: " + error.what());
    }
}

void SerialTransport::sendUnspaced(const Bytes& bytes) {
    if (!connected)
        return;
    // Recorded here because this path bypasses spacedSend(). A send() still waiting on its timer
    // stays there, so this packet can go out ahead of it.
    lastSendTime = _loop.now();
    try {
        const SendResult result = sendSync(bytes);
        if (result.error) {
            DebugLogger::e(_text("发送串口数据出现异常") + ", error: " + *result.error);
            return;
        }
        logSendOutcome(uiContext, "串口传输出错!", "串口传输成功!", result.written, result.attempts,
                       bytes);
    } catch (const std::exception& error) {
        DebugLogger::e(_text("发送串口数据出现异常") + ", error: " + error.what());
    }
}

void SerialTransport::sendAsync(const Bytes& bytes, std::function<void(const SendResult&)> done) {
    spacedSend(_loop, lastSendTime, _guard, [this, bytes, done = std::move(done)] {
        SendResult result;
        // Caught here because the task runs from a timer, after the try block in send() has been
        // left. As an error in the result, the failure still reaches done.
        try {
            result = sendSync(bytes);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        if (done)
            done(result);
    });
}

SerialTransport::SendResult SerialTransport::sendSync(const Bytes& bytes) {
    SendResult result;
    if (!port || !port->isOpen())
        return result;  // closed meanwhile: the packet is lost
    if (auto error = port->drain()) {
        result.error = std::move(error);
        return result;
    }
    // A short write took the first bytes already; the next attempt continues after them, so no
    // byte goes out twice.
    while (result.written < bytes.size() && result.attempts < kMaxWriteAttempts) {
        // Counted before the write, so a port that takes nothing ends the loop after 50 attempts.
        // If the first attempt takes 4 of 10 bytes, the second is offered the 6 from offset 4;
        // when it takes them, written is 10 and attempts is 2.
        ++result.attempts;
        auto wrote = port->nonBlockingWrite(ByteView(bytes).subspan(result.written));
        if (!wrote.ok()) {
            result.error = std::move(wrote.error);
            return result;
        }
        // Clamped to the bytes offered, so written cannot pass the packet's size and the next
        // offset stays in range.
        result.written += std::min(wrote.value, bytes.size() - result.written);
    }
    return result;
}

}  // namespace rovanta
