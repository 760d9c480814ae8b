#include "serial/serial_port_libserialport.h"

#include <libserialport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/lifetime.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace rovanta {

namespace {

constexpr int kBaudRate = 921600;
// The reader never waits longer than this at a time.
constexpr int kWaitSliceMs = 500;
// Bytes taken per read at most; more waiting bytes make further chunks.
constexpr int kMaxChunk = 64 * 1024;
// After a read the reader lets the line run this long before it looks again, so a streaming
// drive's bytes reach the loop in about one chunk a frame rather than one per packet, while the
// first bytes after a quiet spell (a command's answer) go on at once. Half a frame of the
// workbench's pacer, as the stream's datagrams are gathered: the newest value a frame shows is
// never a frame old.
constexpr int kBatchWindowMs = 16;
// How long after a write the reader hands on every chunk at once: the drive answers within a few
// milliseconds.
constexpr std::int64_t kAnswerWaitNs = 20'000'000;

std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The text of a failed libserialport call. The OS message exists only for SP_ERR_FAIL.
std::string errorText(sp_return code) {
    switch (code) {
        case SP_ERR_ARG:
            return "invalid argument";
        case SP_ERR_MEM:
            return "out of memory";
        case SP_ERR_SUPP:
            return "operation not supported";
        case SP_ERR_FAIL: {
            char* message = sp_last_error_message();
            std::string text = message ? message : "operation failed";
            sp_free_error_message(message);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return text;
        }
        case SP_OK:
            break;
    }
    return "operation failed";
}

class LibSerialPort final : public SerialPort {
public:
    LibSerialPort(EventLoop& loop, sp_port* port, std::string name)
        : _loop(loop), _port(port), _name(std::move(name)) {}
    ~LibSerialPort() override {
        close();
        sp_free_port(_port);
    }
    LibSerialPort(const LibSerialPort&) = delete;
    LibSerialPort& operator=(const LibSerialPort&) = delete;

    const std::string& name() const override { return _name; }

    std::optional<std::string> configure() override {
        sp_port_config* config = nullptr;
        sp_return result = sp_new_config(&config);
        if (result != SP_OK)
            return errorText(result);
        // In the order the drive's link is described: flow control, baud rate, bits, stop bits,
        // parity; then applied in one go.
        for (sp_return step :
             {sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE),
              sp_set_config_baudrate(config, kBaudRate), sp_set_config_bits(config, 8),
              sp_set_config_stopbits(config, 1), sp_set_config_parity(config, SP_PARITY_NONE)}) {
            if (step != SP_OK && result == SP_OK)
                result = step;
        }
        if (result == SP_OK)
            result = sp_set_config(_port, config);
        std::optional<std::string> error;
        if (result != SP_OK)
            error = errorText(result);
        sp_free_config(config);
        return error;
    }

    std::optional<std::string> drain() override {
        if (!_open)
            return "port closed";
        sp_return result = sp_drain(_port);
        if (result != SP_OK)
            return errorText(result);
        return std::nullopt;
    }

    SerialOutcome<std::size_t> nonBlockingWrite(ByteView bytes) override {
        if (!_open)
            return SerialOutcome<std::size_t>::failure("port closed");
        if (bytes.empty())
            return {0, std::nullopt};
        // An answer is expected: the reader stops letting the line run and looks at once, and
        // for a while hands on what comes without pausing, so the answer is not held behind a
        // chunk of the stream that came just before it.
        _answerAwaitedUntil = steadyNanos() + kAnswerWaitNs;
        _wake();
        int result = sp_nonblocking_write(_port, bytes.data(), bytes.size());
        if (result < 0) {
            return SerialOutcome<std::size_t>::failure(errorText(static_cast<sp_return>(result)));
        }
        return {static_cast<std::size_t>(result), std::nullopt};
    }

    bool isOpen() const override { return _open; }

    void close() override {
        if (!_open)
            return;
        _open = false;
        _guard.revoke();  // what the reader posted already is dropped on arrival
        _stop = true;
        _wake();
        if (_reader.joinable())
            _reader.join();
        _closeWake();
        sp_close(_port);
    }

    void startReader(OnChunk onChunk, OnError onError) override {
        if (!_open || _readerStarted)
            return;
        _readerStarted = true;
        _onChunk = std::move(onChunk);
        _onError = std::move(onError);
        // Made here, on the loop's thread, and only copied by the worker.
        auto deliver = _guard.wrap([this] { _deliver(); });
        if (auto error = _openWake()) {
            _pendingError = std::move(*error);
            _loop.post(deliver);
            return;
        }
        _reader = std::thread([this, deliver] { _read(deliver); });
    }

private:
    // The worker's side of the hand-over: bytes and an error wait here for the loop, and at most
    // one delivery is queued at a time, however many reads it covers.
    void _handOver(const EventLoop::Task& deliver, ByteView bytes,
                   std::optional<std::string> error = std::nullopt) {
        bool post = false;
        {
            std::lock_guard lock(_handOverMutex);
            _pending.insert(_pending.end(), bytes.begin(), bytes.end());
            if (error)
                _pendingError = std::move(error);
            post = !_deliveryQueued;
            _deliveryQueued = true;
        }
        if (post)
            _loop.post(deliver);
    }

    // The loop's side: everything read since the last delivery as one chunk, then an error.
    void _deliver() {
        std::optional<std::string> error;
        {
            std::lock_guard lock(_handOverMutex);
            // The buffers change places, so neither side allocates once both have grown.
            std::swap(_pending, _delivering);
            error = std::exchange(_pendingError, std::nullopt);
            _deliveryQueued = false;
        }
        const LifeGuard::Watch alive = _guard.watch();
        if (!_delivering.empty() && _onChunk) {
            auto onChunk = _onChunk;  // the callback may close or destroy its own port
            onChunk(_delivering);
            if (alive.expired())
                return;
        }
        _delivering.clear();
        if (error && _onError) {
            auto onError = _onError;
            onError(*error);
        }
    }

    // The worker: wait a slice, ask how many bytes wait, read exactly those, hand them over, let
    // the line run a batch window.
    void _read(const EventLoop::Task& deliver) {
        Bytes chunk(static_cast<std::size_t>(kMaxChunk));
        while (!_stop) {
            auto waited = _waitSlice();
            if (_stop)
                return;
            if (!waited.ok()) {
                _handOver(deliver, {}, *waited.error);
                return;
            }
            if (!waited.value)
                continue;
            int waiting = sp_input_waiting(_port);
            if (waiting < 0) {
                _handOver(deliver, {}, errorText(static_cast<sp_return>(waiting)));
                return;
            }
            if (waiting == 0) {
                // Woken with nothing to read (a driver quirk): pause briefly instead of spinning.
                _pause(10);
                continue;
            }
            int got = sp_nonblocking_read(_port, chunk.data(),
                                          static_cast<std::size_t>(std::min(waiting, kMaxChunk)));
            if (got < 0) {
                _handOver(deliver, {}, errorText(static_cast<sp_return>(got)));
                return;
            }
            if (got == 0)
                continue;
            _handOver(deliver, ByteView(chunk.data(), static_cast<std::size_t>(got)));
            if (steadyNanos() >= _answerAwaitedUntil)
                _pause(kBatchWindowMs);
        }
    }

#if !defined(_WIN32)
    // Waits at most one slice for received bytes or a wake-up from close(). True when the port
    // has something to look at; an error when the port hung up with nothing left to read.
    SerialOutcome<bool> _waitSlice() {
        int fd = -1;
        sp_return result = sp_get_port_handle(_port, &fd);
        if (result != SP_OK)
            return SerialOutcome<bool>::failure(errorText(result));
        pollfd fds[2] = {{fd, POLLIN, 0}, { _wakeFds[0], POLLIN, 0 }};
        int ready = ::poll(fds, 2, kWaitSliceMs);
        if (ready < 0) {
            if (errno == EINTR)
                return {false, std::nullopt};
            return SerialOutcome<bool>::failure(std::strerror(errno));
        }
        if (fds[1].revents != 0) {
            _drainWake();
            return {false, std::nullopt};
        }
        if (ready == 0)
            return {false, std::nullopt};
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            int waiting = sp_input_waiting(_port);
            if (waiting <= 0) {
                return SerialOutcome<bool>::failure(
                    waiting < 0 ? errorText(static_cast<sp_return>(waiting)) : "port hung up");
            }
        }
        return {fds[0].revents != 0, std::nullopt};
    }
    // Waits `ms` milliseconds, or less when close() or a write wakes the worker.
    void _pause(int ms) {
        pollfd wake = {_wakeFds[0], POLLIN, 0};
        if (::poll(&wake, 1, ms) > 0)
            _drainWake();
    }
    // Empties the wake-up pipe after a write's wake-up; close() is told by `_stop`.
    void _drainWake() {
        char bytes[64];
        while (::read(_wakeFds[0], bytes, sizeof bytes) > 0) {
        }
    }
    std::optional<std::string> _openWake() {
        if (::pipe2(_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return std::strerror(errno);
        return std::nullopt;
    }
    void _wake() {
        if (_wakeFds[1] < 0)
            return;
        const char byte = 1;
        [[maybe_unused]] auto ignored = ::write(_wakeFds[1], &byte, 1);
    }
    void _closeWake() {
        for (int& fd : _wakeFds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    int _wakeFds[2] = {-1, -1};
#else
    // Without a wake-up descriptor, close() is noticed at the end of a short slice.
    SerialOutcome<bool> _waitSlice() {
        sp_event_set* events = nullptr;
        sp_return result = sp_new_event_set(&events);
        if (result == SP_OK)
            result = sp_add_port_events(events, _port, SP_EVENT_RX_READY);
        if (result == SP_OK)
            result = sp_wait(events, 100);
        sp_free_event_set(events);
        if (result != SP_OK)
            return SerialOutcome<bool>::failure(errorText(result));
        return {true, std::nullopt};
    }
    void _pause(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // the worker only
    }
    void _drainWake() {}
    std::optional<std::string> _openWake() {
        return std::nullopt;
    }
    void _wake() {}
    void _closeWake() {}
#endif

    EventLoop& _loop;
    sp_port* _port;
    std::string _name;
    bool _open = true;
    bool _readerStarted = false;
    std::atomic<bool> _stop{false};  // written by the loop, read by the worker, as the next
    std::atomic<std::int64_t> _answerAwaitedUntil{0};  // steady clock, ns: no pauses before it
    OnChunk _onChunk;
    OnError _onError;
    std::mutex _handOverMutex;
    Bytes _pending;  // guarded by the mutex, as the two below
    std::optional<std::string> _pendingError;
    bool _deliveryQueued = false;
    Bytes _delivering;  // the loop's thread only
    std::thread _reader;
    // Tasks posted to the loop go through it: revoked at close, so none runs after.
    LifeGuard _guard;
};

}  // namespace

SerialOpenFailure serialOpenFailureOf(int systemError) {
#if defined(_WIN32)
    switch (systemError) {
        case 5:  // ERROR_ACCESS_DENIED: Windows opens a COM port for one program at a time
            return SerialOpenFailure::busy;
        case 2:  // ERROR_FILE_NOT_FOUND
        case 3:  // ERROR_PATH_NOT_FOUND
            return SerialOpenFailure::gone;
        default:
            return SerialOpenFailure::other;
    }
#else
    switch (systemError) {
        case EACCES:
        case EPERM:
            return SerialOpenFailure::permissionDenied;
        case EBUSY:        // TIOCEXCL set by the holder
        case EWOULDBLOCK:  // a lock the holder took
            return SerialOpenFailure::busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return SerialOpenFailure::gone;
        default:
            return SerialOpenFailure::other;
    }
#endif
}

namespace {

// The error number behind a port libserialport would not even describe. Its lookup of a name
// goes through sysfs, so a device node that vanished, or a path that is no tty at all, fails there
// before any open(); looking at the path itself tells a vanished device and one this user may not
// open from the rest. Access is checked for the real user, as open() would.
int probeSystemError(const std::string& name) {
#if defined(_WIN32)
    (void)name;
    return 0;
#else
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0)
        return errno;
    if (::access(name.c_str(), R_OK | W_OK) != 0)
        return errno;
    return 0;
#endif
}

SerialPortInfo describePort(sp_port* port, const char* name) {
    SerialPortInfo info;
    info.name = name;
    if (const char* description = sp_get_port_description(port))
        info.description = description;
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
        int vendor = 0;
        int product = 0;
        if (sp_get_port_usb_vid_pid(port, &vendor, &product) == SP_OK) {
            SerialUsbIdentity usb;
            usb.vendorId = vendor;
            usb.productId = product;
            if (const char* serial = sp_get_port_usb_serial(port))
                usb.serialNumber = serial;
            info.usb = std::move(usb);
        }
    }
    return info;
}

}  // namespace

SerialOutcome<std::vector<SerialPortInfo>> LibSerialPortApi::listPorts() {
    sp_port** ports = nullptr;
    sp_return result = sp_list_ports(&ports);
    if (result != SP_OK)
        return SerialOutcome<std::vector<SerialPortInfo>>::failure(errorText(result));
    SerialOutcome<std::vector<SerialPortInfo>> listed;
    for (sp_port** p = ports; p && *p; ++p) {
        if (const char* name = sp_get_port_name(*p))
            listed.value.push_back(describePort(*p, name));
    }
    sp_free_port_list(ports);
    return listed;
}

SerialOpening LibSerialPortApi::open(const std::string& name) {
    sp_port* port = nullptr;
    sp_return result = sp_get_port_by_name(name.c_str(), &port);
    if (result != SP_OK) {
        // The library's own message is about sysfs; the path itself tells more.
        const int systemError = probeSystemError(name);
        std::string error = systemError != 0 ? std::strerror(systemError) : errorText(result);
        return SerialOpening::failure(error, serialOpenFailureOf(systemError));
    }
    result = sp_open(port, SP_MODE_READ_WRITE);
    if (result != SP_OK) {
        // Taken before anything else can overwrite errno.
        const int systemError = result == SP_ERR_FAIL ? sp_last_error_code() : 0;
        std::string error = errorText(result);
        sp_free_port(port);
        return SerialOpening::failure(error, serialOpenFailureOf(systemError));
    }
    SerialOpening opening;
    opening.port = std::make_unique<LibSerialPort>(_loop, port, name);
    return opening;
}

}  // namespace rovanta
