// What the virtual drive costs to run: one second of its data-log stream (2000 records/s of the
// home page's nine signals, a packet every 8 ms) with the motor following a speed ramp, and one
// runtime-register poll answered.

#include <benchmark/benchmark.h>

#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace {

using namespace rovanta;

const Bytes kNineSignals{254, 7,  7, 8,   15, 1,   209, 7,  17, 8,  209, 8, 81,
                         9,   17, 9, 145, 9,  209, 10,  17, 11, 89, 10,  1};

// The payload is framed as a data packet and handed to the drive within the call, with no
// transport between.
void send(vdrive::VirtualDrive& drive, const Bytes& payload) {
    drive.receive(aspep::framePacket(aspep::kData, payload));
}

// The drive holds on to the loop, so the loop is declared first and outlives it.
struct RunningDrive {
    VirtualEventLoop loop;
    vdrive::VirtualDrive drive{loop};
    std::size_t bytesOut = 0;

    RunningDrive() {
        // The callback keeps the address of this object, so a RunningDrive must stay where it was
        // built. It is set before the first packet so that the handshake's answers are counted
        // too.
        drive.setOutput([this](const Bytes& chunk) { bytesOut += chunk.size(); });
        drive.receive(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
        drive.receive(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
        // The list's length goes in one byte with a zero after it, so this form holds for lists of
        // up to 255 bytes.
        Bytes config{0x09, 0x00, 0x29, 0x05, static_cast<std::uint8_t>(kNineSignals.size()), 0};
        config.insert(config.end(), kNineSignals.begin(), kNineSignals.end());
        send(drive, config);
        send(drive, {0x19, 0x00});
        // The speed stands low byte first: 0xB8, 0x0B is 0x0BB8, which is 3000.
        send(drive, {0x09, 0x00, 0xA9, 0x01, 6, 0, 0xB8, 0x0B, 0, 0, 0xD0, 0x07});  // 3000 rpm
        loop.advanceBy(kSeconds);
    }
};

void BM_StreamOneSecond(benchmark::State& state) {
    RunningDrive d;
    // Bytes sent during the set-up second are subtracted, leaving those of the timed loop.
    const std::size_t before = d.bytesOut;
    for (auto _ : state) d.loop.advanceBy(kSeconds);
    state.SetItemsProcessed(state.iterations() * 2000);  // records
    state.SetBytesProcessed(static_cast<std::int64_t>(d.bytesOut - before));
    // A stated figure, not a measured one: 1000 ms / 8 ms = 125.
    state.counters["packets/s"] = 125;
}
BENCHMARK(BM_StreamOneSecond)->Unit(benchmark::kMillisecond);

void BM_RuntimePollAnswered(benchmark::State& state) {
    RunningDrive d;
    // Framed once ahead of the loop, so the time holds the drive's handling and not the making of
    // the packet.
    const Bytes poll = aspep::framePacket(
        aspep::kData, Bytes{0x11, 0x30, 73, 0, 25, 0, 145, 5, 209, 5, 17, 6, 153, 0});
    for (auto _ : state) d.drive.receive(poll);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuntimePollAnswered);

}  // namespace
