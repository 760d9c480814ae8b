// libFuzzer target: whatever a host sends, the virtual drive neither crashes nor reads out of
// bounds, in its link parser, its command decoder, its data-log configuration and its bootloader.
//
// The input is cut into chunks: each starts with one control byte whose low 6 bits give the chunk
// length and whose top bits advance virtual time (0, 1 ms, 20 ms or 1.5 s) before it arrives.
// Every input begins with a handshake so the commands are reached.

#include <cstddef>
#include <cstdint>

#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "virtual_drive/lib/virtual_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace rovanta;
    VirtualEventLoop loop;
    vdrive::VirtualDriveOptions options;
    options.recordRate = 4000;
    vdrive::VirtualDrive drive(loop, options);
    std::size_t sent = 0;
    drive.setOutput([&](const Bytes& chunk) { sent += chunk.size(); });
    drive.receive(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
    drive.receive(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));

    static constexpr Micros kSteps[] = {0, kMillis, 20 * kMillis, 1500 * kMillis};
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        loop.advanceBy(kSteps[control >> 6]);
        const std::size_t len = std::min<std::size_t>(control & 0x3F, size - pos);
        drive.receive(ByteView(data + pos, len));
        pos += len;
    }
    loop.advanceBy(100 * kMillis);
    return 0;
}
