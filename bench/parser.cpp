// Bytes per second through the drive link's receive path (append, parse steps, data-log split and
// the _onDataLog call) for data-log packets of 16-byte records, at the default log level.
//
// The serial link carries at most 92,160 bytes/s (921600 baud, 10 bits per byte); the figure to
// look at is how far above that the parser runs. Arguments: records per packet, chunk size in
// bytes (0: the whole stream in one chunk).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "../tests/support/fake_transport.h"
#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "records/debug_logger.h"

using namespace rovanta;

namespace {

constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kStreamBytes = 256 * 1024;

// Data-log packets (timestamp, records, trailer) back to back, about kStreamBytes in all.
Bytes makeStream(std::size_t recordsPerPacket) {
    Bytes payload(4 + recordsPerPacket * kRecordBytes + 2);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes packet = aspep::framePacket(aspep::kData, payload);
    Bytes stream;
    while (stream.size() + packet.size() <= kStreamBytes) {
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

void BM_DataLogStream(benchmark::State& state) {
    const auto recordsPerPacket = static_cast<std::size_t>(state.range(0));
    const auto chunkSize = static_cast<std::size_t>(state.range(1));
    DebugLogger::resetLevel(LogLevel::info);

    VirtualEventLoop loop;
    CBLocalizations context(false);
    auto socketOwned = std::make_unique<FakeTransport>(loop, false);
    FakeTransport* socket = socketOwned.get();
    MotorControlProtocol link(loop, context, std::move(socketOwned),
                              std::make_unique<FakeTransport>(loop, true));
    std::size_t records = 0;
    link.setCallbacks({}, {}, {}, {},
                      [&](std::uint32_t, std::uint16_t, const Bytes& data) {
                          records += data.size() / kRecordBytes;
                      },
                      {});
    socket->completeConnect(true);
    socket->deliver(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
    socket->deliver(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
    loop.runUntilIdle();

    const Bytes stream = makeStream(recordsPerPacket);
    const std::size_t step = chunkSize == 0 ? stream.size() : chunkSize;
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        const std::size_t end = std::min(stream.size(), at + step);
        chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(end));
    }

    for (auto _ : state) {
        // Each chunk is parsed by its own step, as a transport's chunks are.
        for (const Bytes& chunk : chunks) {
            socket->deliver(chunk);
            loop.runUntilIdle();
        }
    }
    if (!link.receiver().rxBuffer().empty() || link.packetFailCnt() != 0)
        state.SkipWithError("stream not parsed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["x serial"] =
        benchmark::Counter(static_cast<double>(state.iterations() * stream.size()) / 92160.0,
                           benchmark::Counter::kIsRate);
}

}  // namespace

// One record per packet and sixteen per packet; one 256 KiB chunk, serial-sized chunks and a
// datagram-sized chunk.
BENCHMARK(BM_DataLogStream)
    ->ArgNames({"recs", "chunk"})
    ->Args({1, 0})
    ->Args({1, 64})
    ->Args({1, 512})
    ->Args({16, 0})
    ->Args({16, 64})
    ->Args({16, 1400});
