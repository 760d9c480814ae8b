#pragma once

#include "base/event_loop.h"
#include "link/serial_port_api.h"

namespace rovanta {

// The machine's real serial ports, through libserialport. Each opened port's reader waits for
// received bytes on a worker thread of its own, in slices of at most 500 ms, and posts every chunk
// and its one error to the event loop; closing the port wakes the worker at once and joins it.
//
// libserialport is confined to the .cpp, so code that includes this header does not need it.
// Construct and call on the event loop's thread; the loop must outlive every port opened here.
class LibSerialPortApi final : public SerialPortApi {
public:
    explicit LibSerialPortApi(EventLoop& loop) : _loop(loop) {}

    SerialOutcome<std::vector<SerialPortInfo>> listPorts() override;
    SerialOpening open(const std::string& name) override;

private:
    EventLoop& _loop;
};

// The cause behind the operating system's error number of a failed open (errno on Unix, the
// Windows error code on Windows, where a port another program holds answers "access denied").
[[nodiscard]] SerialOpenFailure serialOpenFailureOf(int systemError);

}  // namespace rovanta
