// The workbench's path from the drive's bytes to the screen, per second of the data-log stream at
// the serial link's full rate (360 packets of 16 records): the link's parse steps, the data-log
// decoding, the home page's handler with the recording's CSV formatting, the gauges, the charts
// and the power display, painted offscreen on the page's frames. The packets reach the link in
// batches of B per turn of the loop, as the transports hand them on: B = 1 is a wake per datagram,
// B = 2 about the UDP socket's 4 ms window, B = 12 a frame's worth.
//
// One iteration is one second of stream on virtual time: its CPU time in ms divided by 10 is the
// share of one core in percent. Where the machine is too noisy for timings, count instructions of
// one run of each batch size with callgrind (set-up and one second of stream:
// --benchmark_min_time=0 runs one iteration), against a run with --benchmark_repetitions=3, whose
// difference is two more:
//   valgrind --tool=callgrind bench_ui_receive_to_screen --benchmark_min_time=0
//     --benchmark_filter='batch:2/'

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "../tests/support/fake_transport.h"
#include "bench_support.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "base/bytes.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "motor/runtime_status.h"
#include "pages/home/home_page.h"
#include "pages/home/home_page_state.h"
#include "records/debug_logger.h"
#include "ui/size_fit.h"

using namespace rovanta;

namespace {

// The disk is someone else's cost: the rows are formatted, then the write is dropped.
class DiscardingJobs final : public FileJobQueue {
public:
    void push(Job) override {}
};

constexpr int kPacketsPerSecond = 360;
constexpr int kRecordsPerPacket = 16;

// One data-log packet as the drive frames it: time stamp, 16 records of the eight 16-bit signals,
// the 16th followed by the 32-bit position, and the trailer.
Bytes dataLogPacket(int packet) {
    ByteWriter payload;
    payload.u32le(static_cast<std::uint32_t>(packet));
    for (int r = 0; r < kRecordsPerPacket; ++r) {
        const double t = static_cast<double>(packet * kRecordsPerPacket + r) / 5760.0;
        const double angle = std::fmod(t * 2 * std::numbers::pi * 50, 2 * std::numbers::pi);
        const auto s16 = [&](double v) { payload.u16le(static_cast<std::uint16_t>(v)); };
        s16(1000 * std::sin(angle) + 2000);
        s16(1000 * std::sin(angle + 2.1) + 2000);
        s16(300 + r);
        s16(300);
        s16(r);
        s16(0);
        s16(angle * 5000);
        s16(3000 + r);
        if (r == kRecordsPerPacket - 1)
            payload.u32le(static_cast<std::uint32_t>(packet * 97));
    }
    payload.u16le(0);
    return aspep::framePacket(aspep::kData, payload.take());
}

void BM_ReceiveToScreenPerSecondOfStream(benchmark::State& run) {
    const int batch = static_cast<int>(run.range(0));
    bench::application();
    DebugLogger::resetLevel(LogLevel::info);
    TLSizeFit::initialize(540, 900, 1);
    VirtualEventLoop loop;
    const CBLocalizations texts = CBLocalizations::load("en");
    NullNotifier notifier;
    bench::NullDesktop desktop("/tmp/rovanta-bench-receive");
    auto store = std::make_shared<InMemoryPreferencesStore>(&loop);
    auto socketOwned = std::make_unique<FakeTransport>(loop, false);
    FakeTransport* socket = socketOwned.get();
    auto link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(socketOwned),
                                                       std::make_unique<FakeTransport>(loop, true));
    HomePageState state(loop, texts, notifier, desktop, std::move(link), store,
                        std::make_unique<DiscardingJobs>());
    loop.advanceBy(300 * kMillis);  // preferences and chart series
    HomePage page(state, texts, loop, notifier);
    page.resize(540, 860);
    page.show();
    RuntimeStatus running;
    running.motorState = motor_state::kRun;
    state.session().onStatus(running);
    page.rebuild();
    state.dataLogger().create("IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n");

    // The handshake; the page then configures the data log.
    socket->completeConnect(true);
    socket->deliver(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
    socket->deliver(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
    loop.advanceBy(300 * kMillis);
    QCoreApplication::processEvents();

    std::vector<Bytes> packets;
    for (int p = 0; p < kPacketsPerSecond; ++p) packets.push_back(dataLogPacket(p));
    const Bytes ping(aspep::kHostPing.begin(), aspep::kHostPing.end());
    const Micros perPacket = kSeconds / kPacketsPerSecond;
    const std::int64_t before = state.sampleCount;
    for (auto _ : run) {
        socket->deliver(ping);  // the drive keeps the link up
        for (int p = 0; p < kPacketsPerSecond; p += batch) {
            for (int b = p; b < p + batch && b < kPacketsPerSecond; ++b)
                socket->deliver(packets[static_cast<std::size_t>(b)]);
            // The turn that parses the batch, and the frames and timers due meanwhile.
            loop.advanceBy(perPacket * batch);
            QCoreApplication::processEvents();
        }
        socket->sent.clear();
    }
    const auto records = state.sampleCount - before;
    if (records !=
        static_cast<std::int64_t>(run.iterations()) * kPacketsPerSecond * kRecordsPerPacket)
        run.SkipWithError("records went missing on the way");
    run.counters["records"] = static_cast<double>(records);
}
// The argument: packets per batch.
BENCHMARK(BM_ReceiveToScreenPerSecondOfStream)
    ->ArgName("batch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
