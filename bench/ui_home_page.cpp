// What the whole home page costs per second of the data-log stream at the serial link's full rate
// (5,760 records/s, in packets of 16): the data-log handler, the four charts with their redraws,
// the gauges, the status and power displays, and the CSV formatting of the recording. Widgets are
// real and shown offscreen; frames are painted 60 times a second of stream time. One iteration is
// one second of stream, so its CPU time divided by one second is the share of a core.

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <memory>
#include <numbers>
#include <vector>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "base/preferences_store.h"
#include "base/virtual_event_loop.h"
#include "link/motor_control_protocol.h"
#include "link/transport.h"
#include "motor/runtime_status.h"
#include "pages/home/home_page.h"
#include "pages/home/home_page_state.h"
#include "ui/size_fit.h"

using namespace rovanta;

namespace {

// The disk is someone else's cost: the rows are formatted, then the write is dropped.
class DiscardingJobs final : public FileJobQueue {
public:
    void push(Job) override {}
};

// One second of a running motor's stream, in packets of 16 records; the 16th carries the position.
std::vector<DataLogRecords> oneSecondOfPackets() {
    std::vector<DataLogRecords> packets;
    std::int64_t n = 0;
    for (int p = 0; p < 360; ++p) {
        DataLogRecords packet;
        for (int r = 0; r < 16; ++r, ++n) {
            const double t = static_cast<double>(n) / 5760.0;
            const double angle = std::fmod(t * 2 * std::numbers::pi * 50, 2 * std::numbers::pi);
            DataLogRecord row = {3 * std::sin(angle),
                                 3 * std::sin(angle + 2.1),
                                 2.0 + 0.01 * r,
                                 2.0,
                                 0.01 * r,
                                 0.0,
                                 angle,
                                 300.0 + 0.1 * r};
            if (r == 15)
                row.push_back(std::fmod(t * 31.4, 2 * std::numbers::pi));
            packet.push_back(std::move(row));
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

void BM_HomePagePerSecondOfStream(benchmark::State& run) {
    bench::application();
    TLSizeFit::initialize(540, 900, 1);
    VirtualEventLoop loop;
    const CBLocalizations texts = CBLocalizations::load("en");
    NullNotifier notifier;
    bench::NullDesktop desktop("/tmp/rovanta-bench-home");
    auto store = std::make_shared<InMemoryPreferencesStore>(&loop);
    auto link = std::make_unique<MotorControlProtocol>(loop, texts,
                                                       std::make_unique<bench::NullTransport>(),
                                                       std::make_unique<bench::NullTransport>());
    HomePageState state(loop, texts, notifier, desktop, std::move(link), store,
                        std::make_unique<DiscardingJobs>());
    loop.advanceBy(300 * kMillis);  // preferences and chart series
    HomePage page(state, texts, loop, notifier);
    page.resize(540, 860);
    if (run.range(0) != 0)
        page.show();
    RuntimeStatus running;
    running.motorState = motor_state::kRun;
    state.session().onStatus(running);
    page.rebuild();
    state.dataLogger().create("IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r\n");
    QCoreApplication::processEvents();
    const std::vector<DataLogRecords> packets = oneSecondOfPackets();
    for (auto _ : run) {
        for (std::size_t i = 0; i < packets.size(); ++i) {
            state.onDataLog(packets[i]);
            if (i % 6 == 5)  // a frame every 1/60 s of stream
                QCoreApplication::processEvents();
        }
        // The wave display animates on the loop's clock.
        loop.advanceBy(1 * kSeconds);
        QCoreApplication::processEvents();
    }
}
// Argument 1: the page shown and painted, as the operator sees it; 0: hidden, the data flow alone.
// The CPU time of one iteration in ms, divided by 10, is the share of one core in percent.
BENCHMARK(BM_HomePagePerSecondOfStream)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
