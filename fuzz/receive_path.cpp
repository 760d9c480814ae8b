// Feeds arbitrary chunk sequences from both transports to the drive link's receive path, with
// virtual time passing between chunks and commands waiting for answers, so the parser, the link
// state machine, response matching and the data-log split all see hostile input.
//
// The link must never crash, never grow its receive buffer past one payload bound, and never let
// an exception out, whatever arrives.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "../tests/support/fake_transport.h"
#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "link/motor_control_protocol.h"
#include "records/debug_logger.h"

using namespace rovanta;

namespace {

// Above the largest payload a BEACON can announce (127 × 64 and 128 × 32 bytes).
constexpr std::size_t kBufferBound = 8192;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Log lines are formatted in one run in eight: formatting them is slow (each record is parsed
    // back) and the paths are the same either way.
    DebugLogger::resetLevel(in.ConsumeIntegralInRange(0, 7) == 0 ? LogLevel::verbose
                                                                 : LogLevel::nothing);
    DebugLogger::clear();
    // Most runs skip the header CRC so the fuzzer reaches the payload paths at once; the rest keep
    // the check, which it can still pass one header in sixteen.
    AspepReceiver::skipHeaderCrcCheck = in.ConsumeIntegralInRange(0, 3) != 0;

    VirtualEventLoop loop;
    CBLocalizations context(in.ConsumeBool());
    auto socketOwned = std::make_unique<FakeTransport>(loop, false);
    auto serialOwned = std::make_unique<FakeTransport>(loop, true);
    FakeTransport* socket = socketOwned.get();
    FakeTransport* serial = serialOwned.get();
    serial->available = in.ConsumeBool();
    auto link = std::make_unique<MotorControlProtocol>(loop, context, std::move(socketOwned),
                                                       std::move(serialOwned));
    int throwEvery = in.ConsumeIntegralInRange(0, 4);
    int answers = 0;
    auto handler = [&](const Bytes& reply) {
        ++answers;
        if (throwEvery != 0 && answers % throwEvery == 0 && !reply.empty()) {
            throw std::runtime_error("handler failed");
        }
    };
    link->setCallbacks([] {}, [] {}, [] {}, [] {},
                       [](std::uint32_t, std::uint16_t, const Bytes&) {}, [](int) {});

    // Open a transport and, unless the input says otherwise, bring the link up for real.
    socket->completeConnect(true);
    if (in.ConsumeBool()) {
        socket->deliver(Bytes(aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()));
        loop.runUntilIdle();
        socket->deliver(Bytes(aspep::kHostPing.begin(), aspep::kHostPing.end()));
        loop.runUntilIdle();
    }

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
            case 1:
            case 2: {  // a chunk from the UDP transport
                socket->deliver(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600)));
                break;
            }
            case 3: {  // a chunk from the serial transport, once it has been opened
                if (serial->connectPending())
                    serial->completeConnect(in.ConsumeBool());
                serial->deliver(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600)));
                break;
            }
            case 4:  // time passes: parse steps, link timer ticks, ping-age checks, sweeps
                loop.advanceBy(in.ConsumeIntegralInRange<Micros>(0, 3 * kSeconds));
                break;
            case 5: {  // a request that waits for its answer under some code and tag
                const int tag = in.ConsumeIntegralInRange(0, 15);
                switch (in.ConsumeIntegralInRange(0, 4)) {
                    case 0:
                        link->cmdGetDataElements(in.ConsumeBytes<std::uint8_t>(8), tag, handler);
                        break;
                    case 1:
                        link->cmdSetDataElements({{in.ConsumeIntegral<std::uint16_t>(),
                                                   in.ConsumeIntegral<std::int64_t>()}},
                                                 tag, handler);
                        break;
                    case 2:
                        link->cmdStartMotor(handler);
                        break;
                    case 3:
                        link->cmdUserGetConfigs(in.ConsumeBytes<std::uint8_t>(4), handler);
                        break;
                    default:
                        link->cmdFaultAck(handler);
                        break;
                }
                break;
            }
            case 6:  // the parse steps queued so far run
                loop.runUntilIdle();
                break;
            default:  // a transport drops and is reopened by the next tick
                if (in.ConsumeBool()) {
                    socket->disconnect();
                } else {
                    serial->disconnect();
                }
                if (socket->connectPending())
                    socket->completeConnect(true);
                break;
        }
        loop.runUntilIdle();
        check(link->receiver().rxBuffer().size() < kBufferBound);
        check(link->packetFailCnt() >= 0);
    }
    loop.advanceBy(5 * kSeconds);
    check(link->receiver().rxBuffer().size() < kBufferBound);
    link.reset();
    loop.advanceBy(5 * kSeconds);
    AspepReceiver::skipHeaderCrcCheck = false;
    return 0;
}
