#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace rovanta {

// The outcome of a port call: a value, or the error's text (as the port library words it).
template <class T>
struct SerialOutcome {
    T value{};
    std::optional<std::string> error;

    [[nodiscard]] bool ok() const { return !error.has_value(); }
    static SerialOutcome failure(std::string text) {
        SerialOutcome outcome;
        outcome.error = std::move(text);
        return outcome;
    }
};

// The USB identity of an adapter, as the port library reports it. It stays the same when the
// adapter comes back under another name after a replug (/dev/ttyUSB0 becoming /dev/ttyUSB1).
struct SerialUsbIdentity {
    int vendorId = 0;
    int productId = 0;
    // Empty when the adapter has none (many CH340 and PL2303 adapters): then two adapters of one
    // kind cannot be told apart.
    std::string serialNumber;

    bool operator==(const SerialUsbIdentity&) const = default;
};

// One port of the machine, as listed.
struct SerialPortInfo {
    // The system name ("/dev/ttyUSB0", "COM3"), the one open() takes.
    std::string name;
    // What the library calls the port ("CP2102 USB to UART Bridge Controller" for a USB adapter,
    // often the bare name for a built-in port); may be empty.
    std::string description;
    // Set for USB adapters only.
    std::optional<SerialUsbIdentity> usb;

    bool operator==(const SerialPortInfo&) const = default;
};

// Why a port did not open, as far as the operating system tells.
enum class SerialOpenFailure {
    other,
    permissionDenied,  // the user may not read and write the device (EACCES, EPERM)
    busy,              // another program holds it exclusively (EBUSY from TIOCEXCL, or a lock)
    gone,              // the device vanished between listing and opening (ENOENT, ENODEV, ENXIO)
};

// One opened serial port. Destroying it closes the port (and stops its reader).
//
// Thread: every call is made on the event loop's thread. The reader's callbacks also run there:
// the reader waits on a worker thread of its own and hands chunks and errors to the loop. No
// callback runs after close() has returned or the port has been destroyed, so a callback may close
// or destroy its own port.
class SerialPort {
public:
    using OnChunk = std::function<void(const Bytes& chunk)>;
    using OnError = std::function<void(const std::string& error)>;

    virtual ~SerialPort() = default;

    // The system name the port was opened by, exactly as the port list gives it.
    [[nodiscard]] virtual const std::string& name() const = 0;
    // 921600 baud, 8 data bits, no parity, 1 stop bit, no flow control. Nothing on success.
    [[nodiscard]] virtual std::optional<std::string> configure() = 0;
    // Blocks until every byte written earlier has left the port. Nothing on success.
    [[nodiscard]] virtual std::optional<std::string> drain() = 0;
    // Writes without blocking; the value is how many leading bytes the port took (0 when none).
    [[nodiscard]] virtual SerialOutcome<std::size_t> nonBlockingWrite(ByteView bytes) = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // Stops the reader (joining its worker) and closes the port. Closing twice does nothing.
    virtual void close() = 0;
    // Starts the reader: each read becomes one onChunk call; an error in asking how many bytes are
    // waiting becomes one onError call, after which the reader stops. At most one reader per port.
    virtual void startReader(OnChunk onChunk, OnError onError) = 0;
};

// The outcome of open(): the port, or the library's words for the failure and its cause.
struct SerialOpening {
    std::unique_ptr<SerialPort> port;
    std::optional<std::string> error;
    SerialOpenFailure cause = SerialOpenFailure::other;

    [[nodiscard]] bool ok() const { return port != nullptr; }
    static SerialOpening failure(std::string text, SerialOpenFailure why) {
        SerialOpening opening;
        opening.error = std::move(text);
        opening.cause = why;
        return opening;
    }
};

// The serial ports of this machine. Called on the event loop's thread.
class SerialPortApi {
public:
    virtual ~SerialPortApi() = default;

    // The ports present, in the library's order, with their descriptions and USB identities.
    [[nodiscard]] virtual SerialOutcome<std::vector<SerialPortInfo>> listPorts() = 0;
    // Opens the port of that name for reading and writing. A failure carries its cause, so the
    // operator can be told what to do about it.
    [[nodiscard]] virtual SerialOpening open(const std::string& name) = 0;
};

}  // namespace rovanta
