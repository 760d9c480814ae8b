/*
 * Checks the data-log stream from its configuration to the delivered values. configDataLog() tells
 * the drive which signals to send and remembers the list; later packets have no description of
 * their own, so the Motor splits them by that remembered list, converts the raw values and passes
 * the records to the dataLog listeners. A configuration must therefore come before any packet. The
 * reply to a configuration also decides whether the Motor counts as synced.
 */
#include "motor_fixture.h"
#include "motor_test_access.h"

using namespace rovanta;
using namespace rovanta::testing;

namespace {

// The home page's nine signals: eight 16-bit ones in every record, the position in every 16th.
const std::vector<int> kHomeSignals = {reg::kIA,      reg::kIB,      reg::kIQ,
                                       reg::kIQRef,   reg::kID,      reg::kIDRef,
                                       reg::kElAngle, reg::kElSpeed, reg::kPosition};

// Record bytes for the home page's signals: record i carries the raw value i + k for its k-th
// 16-bit signal, and every sixteenth the position raw value 65536 x 6 x (i + 1).
Bytes homeRecords(std::size_t count) {
    // A record takes 16 bytes, and each sixteenth one 4 more, so 16 records make 16 x 16 + 4 = 260
    // bytes.
    ByteWriter w;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t k = 0; k < 8; ++k) w.u16le(static_cast<std::uint32_t>(i) + k);
        // The index starts at 0, so the sixteenth record of a cycle is the one with remainder 15.
        if (i % 16 == 15)
            w.u32le(static_cast<std::uint32_t>(65536 * 6 * (i + 1)));
    }
    return w.take();
}

}  // namespace

TEST(DataLogNames, KnownSignalsHaveTheirColumnNames) {
    // 2001 lies one above a known id and must give an empty name: the lookup takes exact ids.
    const std::pair<int, const char*> names[] = {
        {88, "Speed"},      {152, "SpeedRef"},  {2000, "IA"},     {2384, "IQRef"},
        {2648, "Position"}, {2768, "EElAngle"}, {2832, "ESpeed"}, {3600, "StoBemfBeta"},
        {72, ""},           {2001, ""},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(regId2String(id), name) << id;
}

TEST_F(MotorTest, ConfigurationCarriesTheSignalPairsAndACountingMark) {
    bringUpSynced();
    motor->configDataLog(kHomeSignals);
    // Each signal goes out as its id plus one, low byte first: 2000 becomes 2001 = 209, 7. The
    // fourth byte, 8, is the number of 16-bit signals and the last byte is the mark. The length is
    // 6 + 9 x 2 + 1 = 25.
    const Bytes expected = {254, 7,  7, 8,   15, 1,   209, 7,  17, 8,  209, 8, 81,
                            9,   17, 9, 145, 9,  209, 10,  17, 11, 89, 10,  1};
    EXPECT_EQ(sentPayloads().back(), concat({{0x09, 0x00, 0x29, 0x05, 25, 0}, expected}));
    EXPECT_EQ(motor->dataLogConfig(), kHomeSignals);
    EXPECT_TRUE(logged("D",
                       "configDataLog(dataLogCfg: [2000, 2064, 2256, 2384, 2320, 2448, "
                       "2768, 2832, 2648], mark: 1)"));

    // The position is asked for first but sent last, since 16-bit signals go before 32-bit ones on
    // the wire. dataLogConfig() still returns the caller's order.
    motor->configDataLog({reg::kPosition, reg::kIA});
    EXPECT_EQ(sentPayloads().back(),
              concat({{0x09, 0x10, 0x29, 0x05, 11, 0}, {254, 7, 7, 1, 15, 1, 209, 7, 89, 10, 2}}));
    // Holds the mark for the next configuration: 1 and 2 have been sent, so it stands at 3.
    EXPECT_EQ(motor->dataLogMark(), 3);

    // An empty list sends nothing and keeps the last configuration.
    auto before = sentPayloads().size();
    motor->configDataLog({});
    EXPECT_EQ(sentPayloads().size(), before);
    EXPECT_EQ(motor->dataLogConfig(), (std::vector<int>{2648, 2000}));
    EXPECT_EQ(motor->dataLogMark(), 3);
}

TEST_F(MotorTest, ConfigurationRepliesSetSync) {
    bringUpSynced();
    motor->stopStatusChecker();
    // Starts from unsynced, so that the accepted reply is seen to set the flag and not merely to
    // leave it.
    MotorTestAccess::setSynced(*motor, false);
    motor->configDataLog({reg::kIA});
    answerLast({0});
    EXPECT_TRUE(motor->synced());
    EXPECT_TRUE(logged("I", "configDataLog(dataLogCfg: [2000])=0"));

    motor->configDataLog({reg::kIA});
    answerLast({9});
    EXPECT_FALSE(motor->synced());
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"电机的发送缓存不够!(配置电机出错, 请重启APP再试一次!)"});

    // Set again because the refusal has just cleared it; the time-out must clear it by itself.
    MotorTestAccess::setSynced(*motor, true);
    notifier.clear();
    motor->configDataLog({reg::kIA});
    letRequestsTimeOut();
    EXPECT_FALSE(motor->synced());
    EXPECT_EQ(notifier.warnings(),
              std::vector<std::string>{"无错误(配置电机超时, 请重启APP再试一次!)"});
    EXPECT_TRUE(logged("W", "configDataLog(dataLogCfg: [2000]) timeout"));
}

TEST_F(MotorTest, PacketsSplitIntoRecordsWithThirtyTwoBitSignalsOnEverySixteenth) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        Bytes records;
        std::vector<std::size_t> sizes;  // values per delivered record; empty: nothing delivered
    };
    // Expected sizes over a cycle: fifteen records of 8 values and one of 9, with the position.
    std::vector<std::size_t> sixteen(16, 8);
    sixteen.back() = 9;
    std::vector<std::size_t> only32(16, 0);
    only32.back() = 1;
    const Bytes full = homeRecords(16);
    const Case cases[] = {
        {"260 bytes: 16 records, the last with the position", kHomeSignals, homeRecords(16),
         sixteen},
        {"16 bytes: one record of 8 values", kHomeSignals, homeRecords(1), {8}},
        {"only 32-bit signals: fifteen empty records, then one", {2648}, Bytes(4, 0), only32},
        {"no record bytes", kHomeSignals, {}, {}},
        {"cut in the middle of a record", kHomeSignals, Bytes(17, 0), {}},
        {"cut in the sixteenth record's position",
         kHomeSignals,
         Bytes(full.begin(), full.end() - 2),
         {}},
    };
    bringUpSynced();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        motor->configDataLog(c.signals);
        delivered.clear();
        DebugLogger::clear();
        deliverDataLog(77, c.records);
        // Tells a broken packet from an empty one. No record bytes still deliver one batch with no
        // records; a cut packet delivers nothing, not even the fifteen whole records before the
        // cut.
        bool cut = c.sizes.empty() && !c.records.empty();
        if (cut) {
            EXPECT_TRUE(delivered.empty());
            EXPECT_TRUE(loggedPrefix("W", "解析DataLog数据出错, error: "));
            continue;
        }
        ASSERT_EQ(delivered.size(), 1u);
        std::vector<std::size_t> sizes;
        for (const auto& record : delivered[0]) sizes.push_back(record.size());
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_TRUE(logged(
            "D", "onDataLog(timestamp: 77, dataLogLen: " + std::to_string(c.records.size()) + ")"));
    }
}

TEST_F(MotorTest, RecordsHoldConvertedValuesAndTheLastPositionIsKept) {
    bringUpSynced();
    motor->configDataLog(kHomeSignals);
    deliverDataLog(1, homeRecords(32));
    ASSERT_EQ(delivered.size(), 1u);
    const auto& records = delivered[0];
    ASSERT_EQ(records.size(), 32u);
    // Expected values are computed with the same factors the Motor holds, so they can be compared
    // exactly.
    ConversionFactors f = motor->conversionFactors();  // the drive's values, through 32 bits
    // Record 3: IA raw 3, ..., EElAngle raw 9, ESpeed raw 10.
    EXPECT_EQ(records[3][0], Number{s16AToAmps(3, f)});
    EXPECT_EQ(records[3][6], Number{9 * kRadPerRawAngle / 6});
    EXPECT_EQ(records[3][7], Number{10 * (60 / 10.0) / 6});
    // Record 15 carries 65536 x 6 x 16, which is 16 turns of the output shaft behind a gear of 6.
    EXPECT_EQ(records[15][8], Number{65536.0 * 6 * 16 * kRadPerRawAngle / 6});
    EXPECT_EQ(records[31].size(), 9u);
    // Record 31 holds the second position of the packet; the later one is kept, not the first.
    EXPECT_EQ(motor->outputPosition(), std::get<double>(records[31][8]));

    // The next packet starts its own sixteen-record cycle and replaces the records.
    deliverDataLog(2, homeRecords(1));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].size(), 1u);
    EXPECT_EQ(motor->dataLogRecords().size(), 1u);
}

TEST_F(MotorTest, PacketsBeforeAnyConfigurationAreDiscarded) {
    bringUpSynced();
    // The bytes would form a valid record, so the missing configuration is the sole reason to drop
    // them.
    deliverDataLog(5, homeRecords(1));
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(logged("I", "还没有配置DataLog, 丢弃log数据: timestamp: 5, dataLogLen: 16"));
}

TEST_F(MotorTest, SignalsTheStreamDoesNotCarryDeliverNothing) {
    bringUpSynced();
    // An 8-bit signal is configured but never streamed: the bytes cannot be split into records.
    motor->configDataLog({reg::kMotorState});
    deliverDataLog(5, Bytes(8, 1));
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(loggedPrefix("W", "解析DataLog数据出错, error: "));
}
