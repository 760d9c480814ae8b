// Data-log records decoded per second: the home page's nine signals (eight 16-bit ones in every
// record, the position in every sixteenth), 16-record packets of 260 bytes. The serial link at
// 921600 baud carries about 5,760 such records per second; the decoder must stay far above that.

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/desktop_services.h"
#include "base/notifier.h"
#include "base/virtual_event_loop.h"
#include "link/motor_control_protocol.h"
#include "link/transport.h"
#include "motor/data_log.h"
#include "motor/motor.h"
#include "records/debug_logger.h"

using namespace rovanta;

// Counts heap allocations, so the benchmark can report how many one packet costs. The replaced
// operators pair malloc with free; GCC cannot see that through its inlining and would warn.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<std::uint64_t> gAllocations{0};
}

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const std::vector<int> kHomeSignals = {2000, 2064, 2256, 2384, 2320, 2448, 2768, 2832, 2648};
constexpr std::size_t kRecordsPerPacket = 16;

// One packet's record bytes with varying raw values.
Bytes packetRecords() {
    ByteWriter w;
    for (std::uint32_t i = 0; i < kRecordsPerPacket; ++i) {
        for (std::uint32_t k = 0; k < 8; ++k) w.u16le(i * 977 + k * 131);
        if (i % 16 == 15)
            w.u32le(123456789u + i);
    }
    return w.take();
}

// The layout alone: bytes to converted records.
void BM_DataLogLayoutDecode(benchmark::State& state) {
    DataLogLayout layout(kHomeSignals);
    ConversionFactors factors;
    factors.busTenthsOfVolt = 240;
    Bytes data = packetRecords();
    DataLogRecords records;
    double position = 0;
    std::string error;
    for (auto _ : state) {
        bool ok = layout.decode(data, factors, records, position, error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecordsPerPacket);
}
BENCHMARK(BM_DataLogLayoutDecode);

// The Motor's data-log callback as the link calls it: parameters looked up, records decoded and
// handed to the home page's callback.
void BM_MotorDataLogPacket(benchmark::State& state) {
    DebugLogger::resetLevel(LogLevel::info);
    VirtualEventLoop loop;
    CBLocalizations en(false);
    NullNotifier notifier;
    bench::NullDesktop desktop;
    auto link =
        std::make_unique<MotorControlProtocol>(loop, en, std::make_unique<bench::NullTransport>(),
                                               std::make_unique<bench::NullTransport>());
    MotorControlProtocol& mcp = *link;
    Motor motor(loop, en, notifier, desktop, std::move(link));
    std::size_t delivered = 0;
    auto listening = motor.events.dataLog.connect(
        [&](const DataLogRecords& records) { delivered += records.size(); });
    // The configuration is only accepted on a connected link; nothing is sent without a transport.
    mcp.aspepState = ASPEP_sm_type::aspepConnected;
    motor.configDataLog(kHomeSignals);
    Bytes data = packetRecords();
    std::uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) {
        motor._decodeDataLog(1234, 1, data);
    }
    state.counters["allocations_per_packet"] =
        static_cast<double>(gAllocations.load() - allocationsBefore) /
        static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(delivered);
    if (delivered != static_cast<std::size_t>(state.iterations()) * kRecordsPerPacket)
        state.SkipWithError("records went missing");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecordsPerPacket);
    state.counters["ratio_to_serial_limit"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kRecordsPerPacket / 5760.0,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MotorDataLogPacket);

}  // namespace
