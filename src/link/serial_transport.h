#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/event_loop.h"
#include "base/lifetime.h"
#include "base/localizations.h"
#include "base/preferences_store.h"
#include "link/serial_port_api.h"
#include "link/serial_port_guide.h"
#include "link/transport.h"
#include "link/transport_sending.h"

namespace rovanta {

// The drive link over a USB serial adapter. Tells whether the port the operator chose (preference
// `selectedSerialDevice`) is present, opens it at 921600 8N1, hands every received chunk to the
// receive entry and writes outgoing packets: a packet requested within 20 ms of the previous
// request waits 20 ms, and each write makes at most 50 non-blocking attempts. The chosen adapter
// is followed to another name after a replug by its USB identity (`selectedSerialAdapter`), and
// a port that does not open is explained to the operator (SerialPortGuide).
//
// Lives on the event loop's thread; every call and callback runs there. Owns the port interface
// and the open port; shares the preferences store.
class SerialTransport final : public Transport {
public:
    static constexpr const char* kSelectedSerialDevice = "selectedSerialDevice";
    static constexpr Micros kSendSpacing = kTransportSendSpacing;
    static constexpr int kMaxWriteAttempts = 50;

    // The outcome of one write: bytes the port took and attempts made (1 to 50; 0 when there was
    // nothing to write). `error` is set when the port failed outright.
    struct SendResult {
        std::size_t written = 0;
        int attempts = 0;
        std::optional<std::string> error;
    };

    // `prefs` may still be loading (or null: then only a port override can be used); once it is
    // ready, "unknown" is stored under selectedSerialDevice if the key has no value. `probe`
    // (may be null) supplies the facts that explain a port that does not open.
    SerialTransport(EventLoop& loop, const CBLocalizations& uiContext,
                    std::shared_ptr<PreferencesStore> prefs, std::unique_ptr<SerialPortApi> api,
                    std::unique_ptr<SerialDeviceProbe> probe = nullptr);
    ~SerialTransport() override;
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;

    // Ports exist and the chosen one is among them: under its name, or the chosen adapter under
    // another name (pickSerialPort). Clears `connected` otherwise.
    [[nodiscard]] bool isAvailable() override;
    // The chosen port is the one open; closes a port that is no longer chosen.
    [[nodiscard]] bool isConnected() override;
    // Opens and configures the chosen port and starts its reader; completes on a later turn of the
    // loop with opened(true) or opened(false). `failed` is never called: every failure is logged
    // and reported as false.
    void connect(Receive receive, Opened opened, Failed failed) override;
    // Spaced, bounded write of one packet; dropped silently while not connected. The outcome is
    // only logged.
    void send(const Bytes& bytes) override;
    // The same write at once (drain, then the bounded writes), whatever the age of the previous
    // request; still counts as a request for the spacing of the next send().
    void sendUnspaced(const Bytes& bytes) override;
    void disconnect() override;

    // Spacing: runs sendSync 20 ms from now when the previous request is at most 20 ms old,
    // otherwise on the next turn of the loop; `done` gets the result (not called once the
    // transport is gone).
    void sendAsync(const Bytes& bytes, std::function<void(const SendResult&)> done);
    // Drains, then up to 50 non-blocking writes, each continuing after the bytes already taken.
    SendResult sendSync(const Bytes& bytes);

    // Hears the explanation of a port that did not open or a chosen adapter not found again, once
    // per cause (SerialPortGuide); the workbench shows it as a warning toast, in `texts`' language
    // (null: English; must outlive the transport).
    void setOnPortProblem(SerialPortGuide::OnProblem onPortProblem,
                          const CBLocalizations* texts = nullptr) {
        _guide.setOnProblem(std::move(onPortProblem), texts);
    }

    // A port name that replaces the stored choice for this run (the command line's --serial); the
    // preference is neither read nor written while it is set. nullopt returns to the stored choice.
    void setPortOverride(std::optional<std::string> portName);

    // The `connected` flag as it stands, without the checks of isConnected.
    [[nodiscard]] bool connectedFlag() const { return connected; }
    // When the last send was requested (EventLoop::now()).
    [[nodiscard]] Micros lastSendRequest() const { return lastSendTime; }

private:
    // The chosen port's name, or nothing when no choice can be read yet.
    std::optional<std::string> _selection() const;
    // The choice with its adapter; the override is a choice by name alone.
    std::optional<SerialChoice> _choice() const;
    // The port for the choice among those listed; remembers it for isConnected.
    SerialPortPick _pick(const std::vector<SerialPortInfo>& listed);
    bool _canReadSelection() const;
    void _closePort();
    bool _connect(const Receive& receive);
    std::string _text(const char* chinese) const { return uiContext.toLocal(chinese); }

    EventLoop& _loop;
    std::unique_ptr<SerialPortApi> _api;
    std::unique_ptr<SerialPort> port;
    bool connected = false;
    Micros lastSendTime;
    const CBLocalizations& uiContext;
    std::shared_ptr<PreferencesStore> prefs;
    bool _prefsReady = false;
    std::optional<std::string> _portOverride;
    SerialPortGuide _guide;
    // The last pick: the choice it was made for and the port it found.
    std::optional<SerialChoice> _pickedChoice;
    std::optional<std::string> _picked;
    // Tasks left on the loop go through it and do nothing once the transport is gone.
    LifeGuard _guard;
};

}  // namespace rovanta
