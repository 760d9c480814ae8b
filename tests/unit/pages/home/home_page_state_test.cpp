// The home page's state on virtual time, with its Motor talking to the in-process virtual drive.

#include "home_fixture.h"
#include "motor_test_access.h"

namespace rovanta::testing {
namespace {

TEST_F(HomePageStateTest, PreferencesStepStoresTheFixedSignalsAndTheirPositions) {
    EXPECT_EQ(store->getStringList("dataLogCfg"),
              (std::vector<std::string>{"2000", "2064", "2256", "2384", "2320", "2448", "2768",
                                        "2832", "2648"}));
    EXPECT_EQ(store->getInt("speedRampDurationInMs"), 100);
    EXPECT_EQ(store->getInt("posRampDurationInMs"), 500);
    EXPECT_EQ(state->session().column(reg::kIQRef), 3u);
    EXPECT_EQ(state->session().column(reg::kIQ), 2u);
    EXPECT_EQ(state->session().column(reg::kElSpeed), 7u);
    EXPECT_EQ(state->session().column(reg::kPosition), 8u);
    EXPECT_TRUE(state->session().enabled());
}

TEST_F(HomePageStateTest, FaultFlagsGiveTheirToastOnceThenTheNameEverySecondThenRecoveredOnce) {
    struct Case {
        std::int64_t flags;
        std::string first;
        std::string repeated;
    };
    const Case cases[] = {
        {0x00400000, "Motor in error: Over current", "Over current"},
        {0x00000008, "Motor in error: Over temperature", "Over temperature"},
        {0x00000006, "Motor in error: Unknown error", "Unknown error"},
    };
    for (const Case& c : cases) {
        notifier.clear();
        setReg(72, std::int64_t{10});
        setReg(24, c.flags);
        state->onRuntimeStatus();
        state->onRuntimeStatus();  // the same code again: no second toast
        loop.advanceBy(3 * kSeconds);
        setReg(24, std::int64_t{0});
        state->onRuntimeStatus();
        loop.advanceBy(2 * kSeconds);
        std::vector<RecordingNotifier::Notice> expected = {
            {RecordingNotifier::Kind::error, c.first},
            {RecordingNotifier::Kind::error, c.repeated},
            {RecordingNotifier::Kind::error, c.repeated},
            {RecordingNotifier::Kind::error, c.repeated},
            {RecordingNotifier::Kind::success, "Motor back to normal"},
        };
        // The link's own attempts to connect are info toasts of no concern here.
        std::vector<RecordingNotifier::Notice> shown;
        for (const auto& n : notifier.notices)
            if (n.kind != RecordingNotifier::Kind::info)
                shown.push_back(n);
        EXPECT_EQ(shown, expected) << c.flags;
    }
}

TEST_F(HomePageStateTest, StateChangesReachTheStatusButtonAndTheFirstIdleComesFromStop) {
    setReg(72, std::int64_t{0});
    state->onRuntimeStatus();
    setReg(72, std::int64_t{0});
    state->onRuntimeStatus();
    setReg(72, std::int64_t{6});
    state->onRuntimeStatus();
    EXPECT_EQ(shownStates, (std::vector<int>{0, 6}));
    EXPECT_TRUE(state->session().running());
}

TEST_F(HomePageStateTest, PowerLevelStaysWithinFullAndEmptyAndSurvivesAZeroNominalPower) {
    // Defaults: NominalBusVoltage × NominalCurrent is the nominal power.
    const ParameterMap& p = state->motor().driveParameters();
    const double nominal =
        toDouble(*p.byName("NominalBusVoltage")) * toDouble(*p.byName("NominalCurrent"));
    setReg(1552, nominal / 2);
    state->onRuntimeStatus();
    setReg(1552, nominal * 3);
    state->onRuntimeStatus();
    setReg(1552, -nominal);
    state->onRuntimeStatus();
    // A nominal power of zero (a parameter entered as 0): the level shows empty rather than
    // infinite, and once the parameter is mended the level follows again.
    int currentId = -1;
    for (const auto& [id, value] : p.entries())
        if (paramName(id) == "NominalCurrent")
            currentId = id;
    const Number current = *p.find(currentId);
    MotorTestAccess::setDriveParameter(*state->m1, currentId, Number{std::int64_t{0}});
    setReg(1552, nominal);
    state->onRuntimeStatus();
    EXPECT_EQ(state->powerRatio, 0.0);
    MotorTestAccess::setDriveParameter(*state->m1, currentId, current);
    setReg(1552, nominal / 4);
    state->onRuntimeStatus();
    EXPECT_EQ(shownLevels, (std::vector<double>{0.5, 1.0, 0.0, 0.0, 0.25}));
}

TEST_F(HomePageStateTest, DataLogRowsBecomeChartSamplesTorquesAndPositions) {
    // IA IB IQ IQRef ID IDRef EElAngle ESpeed [Position]
    const DataLogRecords rows = {
        {1.0, 2.0, 2.0, 1.0, 0.5, 0.25, 0.1, 30.0},
        {1.0, 2.0, 2.0, 1.0, 0.5, 0.25, 0.1, 30.0, 7.0},
    };
    state->onDataLog(rows);
    ASSERT_EQ(batches.size(), 1u);
    const HomeChartBatch& b = batches[0];
    EXPECT_EQ(b[0][2][0], (TimeSamples{0, -3.0}));  // IC = -IA - IB
    EXPECT_EQ(b[1][1][1], (TimeSamples{1, 0.5}));   // ID is the second line of the d/q chart
    EXPECT_EQ(b[1][2][1], (TimeSamples{1, 1.0}));   // IQref third
    EXPECT_DOUBLE_EQ(b[3][1][0].value, 0.0);        // no position yet: the last known one
    EXPECT_NEAR(b[3][1][1].value, 7.0 - 2 * 3.141592653589793, 1e-12);
    // TorqueConstant 0.091 × GearRatio 6: IQ 2 A is 1.092 N·m.
    ASSERT_FALSE(shownTorques.empty());
    EXPECT_NEAR(shownTorques[0].second, 1.092, 1e-12);
    EXPECT_NEAR(shownTorques[0].first, 0.546, 1e-12);
    EXPECT_EQ(state->posMeas, 7.0);
    EXPECT_EQ(state->sampleCount, 2);

    // A row too short to read stops the batch: nothing reaches the charts, the error is logged.
    state->onDataLog({{1.0, 2.0}});
    EXPECT_EQ(batches.size(), 1u);
    EXPECT_EQ(logged("Error encounterd while parsing LOG data received, error: "), 1);
}

TEST_F(HomePageStateTest, TheDialsGetEachBatchsLastValuesOncePerBatch) {
    std::vector<double> speeds, degrees;
    auto onSpeed = state->view.speedMeas.connect([&](double v) { speeds.push_back(v); });
    auto onDegrees = state->view.posMeasDegrees.connect([&](double d) { degrees.push_back(d); });
    // IA IB IQ IQRef ID IDRef EElAngle ESpeed [Position]
    state->onDataLog({
        {0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 10.0},
        {0.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, 20.0, 3.141592653589793},
        {0.0, 0.0, 3.0, 1.5, 0.0, 0.0, 0.0, 30.0},
    });
    EXPECT_EQ(speeds, (std::vector<double>{30.0}));
    ASSERT_EQ(degrees.size(), 1u);
    EXPECT_NEAR(degrees[0], 180.0, 1e-9);
    ASSERT_EQ(shownTorques.size(), 1u);
    EXPECT_NEAR(shownTorques[0].first, 1.5 * 0.546, 1e-12);  // 0.546 N·m per A at the shaft
    EXPECT_NEAR(shownTorques[0].second, 3.0 * 0.546, 1e-12);

    // A batch that changes nothing shows nothing; one that ends where it began still shows it.
    state->onDataLog({{0.0, 0.0, 3.0, 1.5, 0.0, 0.0, 0.0, 30.0}});
    EXPECT_EQ(speeds.size(), 1u);
    EXPECT_EQ(shownTorques.size(), 1u);
    state->onDataLog(
        {{0.0, 0.0, 3.0, 1.5, 0.0, 0.0, 0.0, 40.0}, {0.0, 0.0, 3.0, 1.5, 0.0, 0.0, 0.0, 30.0}});
    EXPECT_EQ(speeds, (std::vector<double>{30.0, 30.0}));
}

TEST_F(HomePageStateTest, MechanicalAngleIsPlottedWithinOneTurnFromZeroWhateverTheSign) {
    constexpr double kTurn = 2 * 3.141592653589793;
    struct Case {
        double position;  // rad, as the drive counts the shaft's turns
        double plotted;
    } cases[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {7.0, 7.0 - kTurn},
        {-1.0, kTurn - 1.0},  // a quarter turn back from zero is three quarters on
        {-7.0, 2 * kTurn - 7.0},
        {-kTurn, 0.0},  // exactly one turn back is zero, not a whole turn
        {-1e-17, 0.0},  // a remainder that rounds to a whole turn is zero
        {-3 * kTurn, 0.0},
    };
    // The position comes with the row, or is the last one known for a row without it.
    for (const Case& c : cases) {
        batches.clear();
        const DataLogRecord eight(8, Number{0.0});
        DataLogRecord nine = eight;
        nine.push_back(c.position);
        state->onDataLog({nine, eight});
        ASSERT_EQ(batches.size(), 1u);
        const auto& ma = batches[0][static_cast<int>(HomeChart::angle)][1];
        ASSERT_EQ(ma.size(), 2u);
        for (const TimeSamples& s : ma) {
            EXPECT_GE(s.value, 0.0) << c.position;
            EXPECT_LT(s.value, kTurn) << c.position;
            EXPECT_NEAR(s.value, c.plotted, 1e-9) << c.position;
        }
    }
}

TEST_F(HomePageStateTest, TargetsAreRateLimitedByTheirRampDuration) {
    connect();
    struct Case {
        std::int64_t durationMs;
        int maxRamps;
    };
    for (const Case c : {Case{100, 10}, Case{250, 4}, Case{50, 20}}) {
        state->speedRampDuration = c.durationMs;
        DebugLogger::clear();
        // A drag: a new target every 10 ms for one second.
        for (int i = 0; i < 100; ++i) {
            state->onSpeedTarget(i);
            loop.advanceBy(10 * kMillis);
        }
        EXPECT_LE(logged("execSpeedRamp("), c.maxRamps) << c.durationMs;
        EXPECT_GE(logged("execSpeedRamp("), c.maxRamps - 1) << c.durationMs;
    }
}

TEST_F(HomePageStateTest, StopRampsTheSpeedDownThenStopsAfter800Ms) {
    connect();
    setRunning();
    state->speedRef = 300;
    DebugLogger::clear();
    state->_onButtonStartStop();
    EXPECT_EQ(logged("execSpeedRamp(speedInRpm: 0.0, durationInMs: 800)"), 1);
    EXPECT_EQ(logged("stopMotor()"), 0);
    loop.advanceBy(799 * kMillis);
    EXPECT_EQ(logged("stopMotor()"), 0);
    loop.advanceBy(1 * kMillis);
    EXPECT_EQ(logged("stopMotor()"), 1);
}

TEST_F(HomePageStateTest, ARunRecordsACsvWithTheHeaderAndRowsOfEightAndNineValues) {
    connect();
    loop.advanceBy(200 * kMillis);  // the signal list goes to the drive 80 ms after connecting
    state->_onButtonStartStop();
    loop.advanceBy(2 * kSeconds);
    ASSERT_TRUE(state->session().running());
    const auto files = csvFiles();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream in(files[0], std::ios::binary);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position\r");
    int eight = 0, nine = 0;
    while (std::getline(in, line)) {
        const auto commas = std::count(line.begin(), line.end(), ',');
        eight += commas == 7;
        nine += commas == 8;
    }
    EXPECT_GT(eight, 100);
    EXPECT_GT(nine, 5);
}

TEST_F(HomePageStateTest, RecordingSwitchedOnDuringARunStartsAFileAtOnce) {
    connect();
    state->onLogEnabled(false);
    state->_onButtonStartStop();
    loop.advanceBy(2 * kSeconds);
    ASSERT_TRUE(state->session().running());
    EXPECT_TRUE(csvFiles().empty());
    state->onLogEnabled(true);
    loop.advanceBy(1 * kSeconds);
    ASSERT_EQ(csvFiles().size(), 1u);
    EXPECT_GT(fs::file_size(csvFiles()[0]), 1000u);
    EXPECT_EQ(store->getBool("logEnabled"), true);
}

TEST_F(HomePageStateTest, ModeChangeWhileRunningRampsThePresentModeToZeroFirst) {
    connect();
    setRunning();
    DebugLogger::clear();
    state->onModeChanged(kPositionMode);
    EXPECT_EQ(logged("execSpeedRamp(speedInRpm: 0.0, durationInMs: 800)"), 1);
    EXPECT_EQ(state->controlMode, kPositionMode);
    EXPECT_EQ(notifier.notices.back().text, "Position Control Mode");
    // At the screen's centre, where the gauges are, not at the top.
    EXPECT_EQ(notifier.notices.back(),
              (RecordingNotifier::Notice{RecordingNotifier::Kind::info, "Position Control Mode",
                                         /*centred=*/true}));
    state->onModeChanged(kTorqueMode);  // from position mode nothing is ramped
    EXPECT_EQ(logged("exec"), 1);
}

TEST_F(HomePageStateTest, ARecordingThatStopsByItselfShowsAnErrorToast) {
    connect();
    state->_onButtonStartStop();
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(state->dataLogger().logReady());
    state->dataLogger().setMaxBytesInFlight(1);  // a disk that has fallen behind
    loop.advanceBy(500 * kMillis);
    ASSERT_FALSE(state->dataLogger().logReady());
    EXPECT_EQ(
        notifier.texts(RecordingNotifier::Kind::error),
        std::vector<std::string>{"Error encountered while writing LOG file, recording stopped (" +
                                 state->dataLogger().logFilePath() + ")"});
}

TEST_F(HomePageStateTest, TemperatureTextShowsOnlyWhileRunningInAColourOfTheHotterOne) {
    setReg(1488, std::int64_t{(30 << 8) | 80});
    state->onRuntimeStatus();
    EXPECT_EQ(state->temperatureText(), "");
    setRunning();
    EXPECT_EQ(state->temperatureText(), "30/80°C");
    struct Case {
        int high, low;
        std::uint32_t colour;
    };
    // Light green 0xA5D6A7 to light red 0xEF9A9A by the hotter of the two, held to 0..100 °C.
    const Case cases[] = {{30, 80, 0xFFE0A69D}, {-5, 0, 0xFFA5D6A7}, {0, 150, 0xFFEF9A9A}};
    for (const Case& c : cases)
        EXPECT_EQ(HomePageState::temperatureColour(c.high, c.low), c.colour)
            << c.high << "/" << c.low;
}

}  // namespace
}  // namespace rovanta::testing

namespace rovanta::testing {
namespace {

std::vector<std::vector<std::string>> eventRows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        // sample,time,kind,"text"
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            const std::size_t comma = line.find(',', at);
            fields.push_back(line.substr(at, comma - at));
            at = comma + 1;
        }
        fields.push_back(line.substr(at + 1, line.size() - at - 3));  // unquoted, no CR
        rows.push_back(fields);
    }
    return rows;
}

// A run with a ramp, a lost and restored link and a fault: each event is a marker on the charts
// and a line of the events file at the same sample, and the recording goes on in one file across
// the gap in the link.
TEST_F(HomePageStateTest, EventsMarkTheChartsAndTheEventsFileAtTheSameSampleAcrossALinkLoss) {
    std::vector<std::pair<std::int64_t, std::string>> markers;
    auto onMarker =
        state->view.chartMarker.connect([&](std::int64_t sample, const std::string& text) {
            markers.push_back({sample, text});
        });
    connect();
    loop.advanceBy(1 * kSeconds);  // rows reach the charts before the run begins
    state->_onButtonStartStop();
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(state->session().running());
    state->onSpeedTarget(300);
    loop.advanceBy(1 * kSeconds);

    drive.setSilent(true);
    loop.advanceBy(6 * kSeconds);
    ASSERT_FALSE(state->motor().isConnected());
    drive.setSilent(false);
    loop.advanceBy(5 * kSeconds);
    ASSERT_TRUE(state->motor().isConnected());
    ASSERT_TRUE(state->session().running());

    drive.injectFault(8, 1 * kSeconds);  // over temperature: the motor stops
    loop.advanceBy(2 * kSeconds);
    ASSERT_FALSE(state->session().running());

    const auto csvs = csvFiles();
    ASSERT_EQ(csvs.size(), 1u);  // one run, one file, across the lost link
    const auto events = eventRows(eventsPathOf(csvs[0]));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"start", "Motor started"},        {"ramp", "Speed ramp to 300.0 rpm"},
        {"link-lost", "Connection lost!"}, {"link-restored", "Link restored"},
        {"stop", "Motor stopped"},         {"fault", "Motor in error: Over temperature"},
    };
    ASSERT_EQ(events.size(), expected.size());
    ASSERT_EQ(markers.size(), expected.size());
    const std::int64_t firstRowOfTheFile = markers[0].first;
    EXPECT_GT(firstRowOfTheFile, 0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(events[i][2], expected[i].first);
        EXPECT_EQ(events[i][3], expected[i].second);
        EXPECT_EQ(markers[i].second, expected[i].second);
        EXPECT_EQ(std::stoll(events[i][0]), markers[i].first - firstRowOfTheFile);
    }
    // The drive streams again as soon as it answers, a little before the handshake completes.
    EXPECT_GE(markers[3].first, markers[2].first);
    EXPECT_GT(markers[4].first, markers[3].first);
}

// The link fails over in the middle of a run (six bad headers in a row close both transports):
// a loss and a reconnect for the link's health, and "link lost" and "link restored" on the charts
// and in the events file, as for a drive that fell silent.
TEST_F(HomePageStateTest, AFailoverMarksTheLossAndTheRestoredLinkAndCountsAReconnect) {
    std::vector<std::string> markers;
    auto onMarker = state->view.chartMarker.connect(
        [&](std::int64_t, const std::string& text) { markers.push_back(text); });
    connect();
    loop.advanceBy(1 * kSeconds);
    state->_onButtonStartStop();
    loop.advanceBy(1 * kSeconds);
    ASSERT_TRUE(state->session().running());

    for (int i = 0; i < 6; ++i) {
        socket->deliver({0x25, 0xC7, 0x01, 0x65});
        loop.runUntilIdle();
    }
    const LinkHealth& health = state->motor().link().health;
    ASSERT_EQ(health.total.failovers, 1u);
    EXPECT_FALSE(state->motor().isConnected());
    EXPECT_FALSE(health.up());
    loop.advanceBy(2 * kSeconds);  // the next tick opens the transport again
    connect();
    loop.advanceBy(1 * kSeconds);
    EXPECT_EQ(health.reconnects(), 1u);

    const auto csvs = csvFiles();
    ASSERT_EQ(csvs.size(), 1u);
    std::vector<std::string> kinds;
    for (const auto& row : eventRows(eventsPathOf(csvs[0]))) kinds.push_back(row[2]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"start", "link-lost", "link-restored"}));
    EXPECT_EQ(markers,
              (std::vector<std::string>{"Motor started", "Connection lost!", "Link restored"}));
}

// While the link is down the last fault the drive reported is not repeated every second; the
// toasts come back with the first answer of the drive over the new link.
TEST_F(HomePageStateTest, FaultToastsPauseWhileTheLinkIsDownAndResumeWithTheDrivesAnswer) {
    connect();
    drive.injectFault(8, 60 * kSeconds);  // over temperature
    loop.advanceBy(3 * kSeconds);
    auto errorToasts = [this] { return notifier.texts(RecordingNotifier::Kind::error).size(); };
    ASSERT_GE(errorToasts(), 3u);

    bool linkUp = true;
    int pollsSinceLinkUp = 1;
    auto onLink = state->motor().events.linkState.connect([&](bool up) {
        linkUp = up;
        pollsSinceLinkUp = 0;
    });
    auto onPoll = state->motor().events.runtimeStatus.connect([&] {
        if (linkUp)
            ++pollsSinceLinkUp;
    });
    drive.setSilent(true);
    std::size_t toasts = errorToasts();
    bool wasDown = false;
    for (int step = 0; step < 150; ++step) {  // 15 s: lost, silent, found again
        if (step == 80)
            drive.setSilent(false);
        loop.advanceBy(100 * kMillis);
        wasDown = wasDown || !linkUp;
        if (!linkUp || pollsSinceLinkUp == 0) {
            EXPECT_EQ(errorToasts(), toasts) << "at step " << step;
        }
        toasts = errorToasts();
    }
    ASSERT_TRUE(wasDown);
    ASSERT_TRUE(linkUp);
    ASSERT_GT(pollsSinceLinkUp, 0);
    const std::size_t before = errorToasts();
    loop.advanceBy(3 * kSeconds);
    EXPECT_GE(errorToasts(), before + 2);
    EXPECT_EQ(notifier.texts(RecordingNotifier::Kind::error).back(), "Over temperature");
}

}  // namespace
}  // namespace rovanta::testing
