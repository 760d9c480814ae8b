// The host's drive link against the virtual drive, in process on virtual time: every datagram the
// link sends goes straight to the drive and every chunk the drive sends comes straight back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "link/motor_control_protocol.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta {
namespace {

using vdrive::VirtualDrive;
using vdrive::VirtualDriveOptions;
using Handler = MotorControlProtocol::ResponseHandler;

// The nine signals of the home page, eight 16-bit and the 32-bit position, with mark 1.
const Bytes kNineSignals{254, 7,  7, 8,   15, 1,   209, 7,  17, 8,  209, 8, 81,
                         9,   17, 9, 145, 9,  209, 10,  17, 11, 89, 10,  1};
// A whole answer to this request is 16 bytes, the status byte last, and the tests below take that
// size as the sign of a complete answer.
const Bytes kRuntimeIds{73, 0, 25, 0, 145, 5, 209, 5, 17, 6, 153, 0};

// Joins a real link to a simulated drive through two lambdas, one per direction, so a test moves
// time only by advancing the loop. Callbacks from the link just count or store what arrived, and
// the tests compare these with the drive's own counters. Faults are changed on the running drive
// through drive->options().
class LinkOnVirtualDrive : public ::testing::Test {
protected:
    // Builds a new drive and a new link, so it may be called again within one test. The drive's
    // and the link's own counters then begin afresh, while the fixture's fields such as connects
    // keep their values.
    void start(VirtualDriveOptions options = {}) {
        drive = std::make_unique<VirtualDrive>(loop, std::move(options));
        auto udp = std::make_unique<FakeTransport>(loop, false);
        udp->openAtOnce = true;
        // Keeps a plain pointer before ownership moves into the link, because the drive's output
        // still has to reach this transport.
        socket = udp.get();
        // Both lambdas look up drive and socket through the fixture when they run, so they follow
        // whatever the latest start() installed.
        socket->onSend = [this](const Bytes& bytes) { drive->receive(bytes); };
        drive->setOutput([this](const Bytes& chunk) { socket->deliver(chunk); });
        link = std::make_unique<MotorControlProtocol>(loop, texts, std::move(udp),
                                                      std::make_unique<FakeTransport>(loop, true));
        link->setCallbacks([this] { ++connects; }, [this] { ++disconnects; }, {}, {},
                           [this](std::uint32_t, std::uint16_t trailer, const Bytes& data) {
                               ++dataLogs;
                               lastTrailer = trailer;
                               lastDataLogSize = data.size();
                           },
                           [this](int code) { errors.push_back(code); });
    }

    bool connected() const { return link->aspepState == ASPEP_sm_type::aspepConnected; }

    // Issues one command and returns its answer, or nothing when none came within 2 s.
    std::optional<Bytes> ask(const std::function<void(Handler)>& command) {
        // An answer given within the command call itself costs no virtual time. Otherwise the loop
        // advances in up to 50 steps of 10 ms, 500 ms in all, and stops at the first step that
        // brings one.
        std::optional<Bytes> answer;
        command([&](const Bytes& response) { answer = response; });
        for (int i = 0; i < 50 && !answer; ++i) loop.advanceBy(10 * kMillis);
        return answer;
    }

    // Members are destroyed in reverse order: the link goes first, then the drive its transport
    // sends to, and last the texts and the loop that were passed in when they were built.
    VirtualEventLoop loop;
    CBLocalizations texts{false};
    std::unique_ptr<VirtualDrive> drive;
    // Not owned: it points into the transport held by link and is valid only as long as that link
    // lives.
    FakeTransport* socket = nullptr;
    std::unique_ptr<MotorControlProtocol> link;
    int connects = 0, disconnects = 0, dataLogs = 0;
    std::uint16_t lastTrailer = 0;
    std::size_t lastDataLogSize = 0;
    std::vector<int> errors;
};

// Runs each command once on a faultless line and checks the length and the final status byte of
// its answer, then measures the data-log stream that one of those commands switched on.
TEST_F(LinkOnVirtualDrive, ReachesConnectedAndEveryCommandGetsTheDrivesAnswer) {
    start();
    loop.advanceBy(100 * kMillis);
    ASSERT_TRUE(connected());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(link->receiver().peer().syncTxSize, 256);
    EXPECT_EQ(link->receiver().peer().asyncSize, 2048);

    MotorControlProtocol& l = *link;
    Bytes allKeys;
    // These are 44 keys, without 31 and with 32 ahead of 30. The read below expects 177 bytes,
    // which is 44 times 4 plus the status.
    for (int k : {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,  13, 14,
                  15, 16, 17, 18, 19, 20, 21, 22, 23,  24,  25,  26,  27,  28, 29,
                  32, 30, 33, 34, 35, 36, 37, 38, 128, 129, 130, 131, 132, 133})
        allKeys.push_back(static_cast<std::uint8_t>(k));
    struct Case {
        const char* what;
        std::function<void(Handler)> command;
        std::size_t size;  // data and status
        int status;
    };
    // The order matters: the data-log configuration is sent early, its stream runs on beneath the
    // later commands, and the end of the test measures it.
    const Case cases[] = {
        {"runtime registers", [&](Handler h) { l.cmdGetDataElements(kRuntimeIds, 3, h); }, 16, 0},
        {"manufacture texts",
         [&](Handler h) {
             l.cmdGetDataElements({33, 0, 225, 0}, 4, h);
         },
         13, 0},
        {"speed ramp",
         [&](Handler h) {
             l.cmdSetDataElements({{reg::withMotor(reg::kSpeedRamp), Bytes{88, 2, 0, 0, 100, 0}}},
                                  1, h);
         },
         1, 0},
        {"data-log configuration",
         [&](Handler h) {
             l.cmdSetDataElements({{reg::withMotor(reg::kDataLogConfig), kNineSignals}}, 2, h);
         },
         1, 0},
        {"start", [&](Handler h) { l.cmdStartMotor(h); }, 1, 0},
        {"stop", [&](Handler h) { l.cmdStopMotor(h); }, 1, 0},
        {"fault acknowledge", [&](Handler h) { l.cmdFaultAck(h); }, 1, 0},
        {"read configuration", [&](Handler h) { l.cmdUserGetConfigs(allKeys, h); }, 177, 0},
        {"write configuration",
         [&](Handler h) {
             l.cmdUserSetConfigs({{17, Number{std::int64_t{6}}}, {128, Number{0.1}}}, h);
         },
         1, 0},
        {"reset configuration", [&](Handler h) { l.cmdUserResetConfig(h); }, 1, 0},
        {"zero", [&](Handler h) { l.cmdUserMitZero(h); }, 1, 0},
        {"first encoder", [&](Handler h) { l.cmdUserResetFirstEncCalibration(h); }, 1, 0},
        {"second encoder", [&](Handler h) { l.cmdUserResetSecondEncCalibration(h); }, 1, 0},
        {"phase order", [&](Handler h) { l.cmdUserResetPhaseOrderCalibration(h); }, 1, 0},
        {"unknown register",
         [&](Handler h) {
             // A refused request still reaches its handler, as a lone status byte with no data: 5
             // here and 2 for the unknown user command.
             l.cmdGetDataElements({0xF9, 0xFF}, 5, h);
         },
         1, 5},
        {"unknown user command", [&](Handler h) { l.cmdUserCmd(99, {}, h); }, 1, 2},
    };
    for (const auto& c : cases) {
        auto answer = ask(c.command);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->size(), c.size) << c.what;
        EXPECT_EQ(answer->back(), c.status) << c.what;
    }
    // The size and status were checked above; this compares the content. Two texts, each closed by
    // a zero byte, take 4 and 8 bytes, and the status makes 13.
    EXPECT_EQ(*ask([&](Handler h) {
        l.cmdGetDataElements({33, 0, 225, 0}, 4, h);
    }),
              (Bytes{'1', '.', '0', 0, 'V', 'e', 'l', 'm', 'o', 'r', 'a', 0, 0}));
    // The two refusals above went to their handlers only, so the error callback must not have
    // fired at all.
    EXPECT_TRUE(errors.empty());

    // The data log configured above streams a packet of 16 records every 8 ms.
    dataLogs = 0;
    // 800 ms at one packet every 8 ms gives 100. The tolerance of one allows for a packet falling
    // on either edge of the window.
    loop.advanceBy(800 * kMillis);
    EXPECT_NEAR(dataLogs, 100, 1);
    // Eight 16-bit signals make 16 bytes a record, so 16 records take 256 bytes. The 32-bit
    // position adds 4 once per packet, for 260.
    EXPECT_EQ(lastDataLogSize, 16u * 16 + 4);
    // The trailer carries the mark that ends kNineSignals.
    EXPECT_EQ(lastTrailer, 1u);
}

// Checks rates on a noisy line, then a full loss and the recovery. The fixed seed makes the
// drive's random faults repeat from run to run.
TEST_F(LinkOnVirtualDrive, SurvivesOnePercentCorruptedPacketsAndReconnectsAfterALoss) {
    VirtualDriveOptions options;
    options.seed = 3;
    options.corruptFraction = 0.01;
    start(options);
    loop.advanceBy(100 * kMillis);
    ASSERT_TRUE(connected());
    // The result is not checked, since this answer too may be corrupted. The packet count further
    // down shows whether the stream started.
    ask([&](Handler h) {
        link->cmdSetDataElements({{reg::withMotor(reg::kDataLogConfig), kNineSignals}}, 0, h);
    });

    // Half a minute of the workbench's polling under a stream of data-log packets.
    int polls = 0, answered = 0;
    dataLogs = 0;
    for (int i = 0; i < 60; ++i) {
        ++polls;
        link->cmdGetDataElements(kRuntimeIds, i % 16, [&](const Bytes& r) {
            // Only a full-length answer counts; anything shorter that reaches the handler does
            // not.
            if (r.size() == 16)
                ++answered;
        });
        loop.advanceBy(500 * kMillis);
    }
    loop.advanceBy(4 * kSeconds);  // the last handlers are answered or swept
    // Some 3750 data-log packets pass in 30 s, and one percent of them is about 37, so 20 is a
    // loose floor proving that the noise was really there.
    EXPECT_GT(drive->counters().corrupted, 20u);
    // Integer arithmetic: 60 polls give a minimum of 57 answers.
    EXPECT_GE(answered, polls * 95 / 100);
    // 125 packets a second for 30 s is 3750, and 95 percent of that rounds down to 3562. Packets
    // from the 4 s of draining count as well.
    EXPECT_GT(dataLogs, 30 * 125 * 95 / 100);
    EXPECT_TRUE(connected());
    // Noise may break the connection, but each loss must have been followed by exactly one new
    // connect.
    EXPECT_EQ(connects, 1 + disconnects);

    // Every packet broken: the link notices the drive is lost ...
    drive->options().corruptFraction = 1.0;
    loop.advanceBy(6 * kSeconds);
    EXPECT_FALSE(connected());
    EXPECT_GE(disconnects, 1);
    // ... and finds it again once the line is merely noisy.
    const int connectsBefore = connects;
    drive->options().corruptFraction = 0.01;
    loop.advanceBy(6 * kSeconds);
    EXPECT_TRUE(connected());
    // Exactly one more connect: the link must not drop and reconnect again while the line is
    // merely noisy.
    EXPECT_EQ(connects, connectsBefore + 1);
    auto answer = ask([&](Handler h) { link->cmdGetDataElements(kRuntimeIds, 7, h); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 16u);
}

// The link's health counts against what the drive injected, one kind of fault at a time, under
// the workbench's polling and the data-log stream: each count is exactly what the link could
// observe of it.
TEST_F(LinkOnVirtualDrive, HealthCountsEqualWhatTheDriveInjected) {
    struct Case {
        const char* name;
        std::function<void(VirtualDriveOptions&)> faults;
        std::function<void(const LinkHealth&, const VirtualDrive::Counters&)> check;
    };
    const std::vector<Case> cases = {
        {"dropped packets: data-log packets missing, and commands timed out",
         [](VirtualDriveOptions& o) { o.dropFraction = 0.05; },
         [](const LinkHealth& h, const VirtualDrive::Counters& d) {
             // The drive counts dropped records, while the link counts packets; 16 records make
             // one packet.
             const std::uint64_t droppedData = d.dataLogRecordsDropped / 16;
             EXPECT_GT(droppedData, 0u);
             EXPECT_EQ(h.total.dataLogPackets, d.dataLogPackets - droppedData);
             // This equality needs every lost answer to time out under its own tag, which the
             // polling interval and the final drain below provide.
             EXPECT_EQ(h.total.responseTimeouts, d.droppedResponses);
             EXPECT_GT(h.total.responseTimeouts, 0u);
         }},
        {"corrupted packets: a bit in the header fails its CRC, one in the payload passes",
         [](VirtualDriveOptions& o) { o.corruptFraction = 0.05; },
         [](const LinkHealth& h, const VirtualDrive::Counters& d) {
             EXPECT_GT(d.corruptedHeaders, 0u);
             // Only header damage can be compared, because the link does not notice a flipped
             // payload bit.
             EXPECT_EQ(h.total.headerCrcFailures, d.corruptedHeaders);
         }},
        {"NACKs, by their error code",
         [](VirtualDriveOptions& o) {
             o.nackFraction = 0.1;
             o.nackCode = 4;
         },
         [](const LinkHealth& h, const VirtualDrive::Counters& d) {
             EXPECT_GT(d.refused, 0u);
             // Comparing the whole map also fails if a NACK was filed under any other code.
             EXPECT_EQ(h.total.nacksByCode, (std::map<int, std::uint64_t>{{4, d.refused}}));
         }},
        {"a silence of 5 s: one reconnect, and at most the silence without a link",
         [](VirtualDriveOptions& o) {
             o.silentAfter = 10 * kSeconds;
             o.silentFor = 5 * kSeconds;
         },
         [](const LinkHealth& h, const VirtualDrive::Counters& d) {
             EXPECT_EQ(d.silences, 1u);
             EXPECT_EQ(h.reconnects(), 1u);
             EXPECT_GT(h.longestDownBetweenConnects(), 1 * kSeconds);
             // The upper bound is the 5 s of silence plus 2 s for the link to connect again.
             EXPECT_LE(h.longestDownBetweenConnects(), 5 * kSeconds + 2 * kSeconds);
             // The test configures the data log only once, so packets counted since the last
             // connect show that the stream went on after the silence. Being fewer than the total
             // shows that this count restarted.
             EXPECT_GT(h.sinceConnect.dataLogPackets, 0u);
             EXPECT_LT(h.sinceConnect.dataLogPackets, h.total.dataLogPackets);
         }},
        {"answers 30 ms late: every round trip takes 30 ms",
         [](VirtualDriveOptions& o) { o.answerDelay = 30 * kMillis; },
         [](const LinkHealth& h, const VirtualDrive::Counters&) {
             const auto trips = h.roundTrips();
             // The 200 polls must fill the link's store of round trips. The median can be exact
             // because virtual time adds no jitter of its own.
             EXPECT_EQ(trips.count, LinkHealth::kRoundTrips);
             EXPECT_EQ(trips.median, 30 * kMillis);
             EXPECT_EQ(trips.worst, 30 * kMillis);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDriveOptions options;
        options.seed = 5;
        start(options);
        loop.advanceBy(100 * kMillis);
        ASSERT_TRUE(connected());
        ASSERT_TRUE(ask([&](Handler h) {
            link->cmdSetDataElements({{reg::withMotor(reg::kDataLogConfig), kNineSignals}}, 0, h);
        }));
        const std::uint64_t answersBefore = link->health.total.responses;
        // Set only after connecting and configuring, so that neither step can be hit by the fault.
        c.faults(drive->options());
        // A negative value means that no silence is planned.
        if (drive->options().silentAfter >= 0) {
            // The silence is scheduled when the drive is made.
            VirtualDriveOptions timed = drive->options();
            // The silence at 10 s to 15 s then falls well inside the 54 s that follow, which
            // leaves time to reconnect and stream again.
            start(timed);
            loop.advanceBy(100 * kMillis);
            ASSERT_TRUE(ask([&](Handler h) {
                link->cmdSetDataElements({{reg::withMotor(reg::kDataLogConfig), kNineSignals}}, 0,
                                         h);
            }));
        }
        // 200 polls at 250 ms make 50 s of traffic. The handler is empty because the link's health
        // does the counting.
        for (int i = 0; i < 200; ++i) {
            link->cmdGetDataElements(kRuntimeIds, i % 16, [](const Bytes&) {});
            // A tag comes round again after 4 s, so a lost answer's handler times out before
            // the next request under its tag replaces it.
            loop.advanceBy(250 * kMillis);
        }
        loop.advanceBy(4 * kSeconds);  // the last handlers are answered or swept
        EXPECT_GE(link->health.total.responses, answersBefore);
        c.check(link->health, drive->counters());
    }
}

}  // namespace
}  // namespace rovanta
