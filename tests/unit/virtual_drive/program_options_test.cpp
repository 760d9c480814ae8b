/*
 * Checks how the virtual drive's command line is read: each test hands a list of arguments to
 * parseProgramOptions and looks either at the options it filled or at the error text it returned.
 * An empty error means success, and it is asserted before the fields are read, so a refused line
 * ends the test instead of comparing leftovers. Refusals are matched by a fragment that names the
 * option, which leaves the rest of the wording free to change. Several tests also search
 * programHelp for the names of the options they cover.
 */
#include <gtest/gtest.h>

#include "virtual_drive/lib/program_options.h"

namespace rovanta::vdrive {
namespace {

// The two spellings are the value as the next argument ("--seed", "9") and the value after '='
// ("--record-rate=4000"); the list mixes them in one call, so a reader that took one argument too
// many or too few would upset the options after it.
TEST(ProgramOptions, EveryOptionIsReadInBothSpellings) {
    auto p = parseProgramOptions({"--listen",
                                  "0.0.0.0:4001",
                                  "--peer=127.0.0.1",
                                  "--seed",
                                  "9",
                                  "--record-rate=4000",
                                  "--drop",
                                  "0.1",
                                  "--corrupt=0.01",
                                  "--split",
                                  "0.5",
                                  "--nack",
                                  "0.2",
                                  "--nack-code",
                                  "2",
                                  "--delay",
                                  "12.5",
                                  "--silent-after",
                                  "3",
                                  "--silent-for=1.5",
                                  "--silent-every",
                                  "60",
                                  "--stats",
                                  "/tmp/s.json",
                                  "--status",
                                  "24:14",
                                  "--status=256:1",
                                  "--fault",
                                  "64@10+2",
                                  "--fault",
                                  "8@1",
                                  "--start-fault=16",
                                  "--flash-image",
                                  "/tmp/f.bin",
                                  "--name",
                                  "X",
                                  "--version-text",
                                  "3.1",
                                  "--supply-volts",
                                  "48",
                                  "-vv"});
    ASSERT_EQ(p.error, "");
    const auto& o = p.options;
    EXPECT_EQ(o.listenHost, "0.0.0.0");
    EXPECT_EQ(o.listenPort, 4001);
    EXPECT_EQ(o.peerHost, "127.0.0.1");
    EXPECT_EQ(o.drive.seed, 9u);
    EXPECT_EQ(o.drive.recordRate, 4000);
    // Exact comparison of doubles works here because the text 0.1 and the literal 0.1 round to the
    // same double, as long as the reader stores the value without arithmetic on it.
    EXPECT_EQ(o.drive.dropFraction, 0.1);
    EXPECT_EQ(o.drive.corruptFraction, 0.01);
    EXPECT_EQ(o.drive.splitFraction, 0.5);
    EXPECT_EQ(o.drive.nackFraction, 0.2);
    EXPECT_EQ(o.drive.nackCode, 2);
    // The option is given in milliseconds and may have a fraction; the field holds microseconds,
    // so 12.5 becomes 12500.
    EXPECT_EQ(o.drive.answerDelay, 12500);
    EXPECT_EQ(o.drive.silentAfter, 3 * kSeconds);
    EXPECT_EQ(o.drive.silentFor, 1500 * kMillis);
    EXPECT_EQ(o.drive.silentEvery, 60 * kSeconds);
    EXPECT_EQ(o.statsFile, "/tmp/s.json");
    // Both --status options count, one map entry each. The key 256 shows that the number before
    // the colon may exceed a byte, while the code after it is held in eight bits.
    EXPECT_EQ(o.drive.forcedStatus, (std::map<int, std::uint8_t>{{24, 14}, {256, 1}}));
    // The size is asserted because the lines below index the vector. A fault is written
    // BITS@START+LENGTH in seconds, so "64@10+2" is bits 64 at 10 s for 2 s.
    ASSERT_EQ(o.drive.faults.size(), 2u);
    EXPECT_EQ(o.drive.faults[0].bits, 64);
    EXPECT_EQ(o.drive.faults[0].at, 10 * kSeconds);
    EXPECT_EQ(o.drive.faults[0].duration, 2 * kSeconds);
    // "8@1" has no "+" part, and a missing length is held as 0.
    EXPECT_EQ(o.drive.faults[1].duration, 0);
    EXPECT_EQ(o.drive.startFault, 16);
    EXPECT_EQ(o.flashImage, "/tmp/f.bin");
    EXPECT_EQ(o.drive.driveName, "X");
    EXPECT_EQ(o.drive.versionText, "3.1");
    EXPECT_EQ(o.drive.supplyVolts, 48);
    EXPECT_EQ(o.logLevel, VirtualDrive::LogLevel::debug);
}

TEST(ProgramOptions, BadValuesAreRefusedWithTheOptionNamed) {
    // Many entries sit just past a limit: 65536 does not fit 16 bits, 256 and 300 do not fit a
    // byte, and 1.5 is more than the whole as a fraction. Others have the wrong form, such as "24"
    // without its code or "64" without its time; --silent-after lacks its value and --frobnicate
    // is unknown.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "127.0.0.1"}, {"--listen", "127.0.0.1:0"},
        {"--listen", "h:70000"},   {"--drop", "1.5"},
        {"--corrupt", "-0.1"},     {"--split", "x"},
        {"--record-rate", "0"},    {"--seed", "-1"},
        {"--delay", "nan"},        {"--status", "24"},
        {"--status", "25:1"},      {"--status", "24:300"},
        {"--fault", "64"},         {"--fault", "0@1"},
        {"--fault", "64@x"},       {"--nack-code", "256"},
        {"--log-level", "loud"},   {"--silent-after"},
        {"--start-fault", "0"},    {"--start-fault", "65536"},
        {"--frobnicate"},
    };
    for (const auto& args : bad) {
        auto p = parseProgramOptions(args);
        // The error has to contain the option's own name, the first string of the entry, so that a
        // user with a long command line can tell which part was refused.
        EXPECT_NE(p.error.find(args[0]), std::string::npos)
            << args[0] << (args.size() > 1 ? " " + args[1] : "") << ": " << p.error;
    }
}

TEST(ProgramOptions, HelpDocumentsEveryOption) {
    const std::string help = programHelp();
    for (const char* option :
         {"--listen",       "--peer",   "--seed",        "--record-rate", "--supply-volts",
          "--version-text", "--name",   "--flash-image", "--drop",        "--corrupt",
          "--split",        "--nack",   "--nack-code",   "--delay",       "--silent-after",
          "--silent-for",   "--status", "--fault",       "--log-level",   "--quiet",
          "--verbose",      "--help",   "--version",     "--start-fault"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(ProgramOptions, BootloaderFaultsTakeOnlyAddressesInsideTheFlash) {
    auto p = parseProgramOptions({"--bootloader-refuse-read", "--flash-corrupt", "0x080013a7"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.drive.bootloader.refuseRead);
    EXPECT_EQ(p.options.drive.bootloader.weakCell, 0x080013A7u);
    // The same variable takes a second result, so the lines below also show that
    // --bootloader-refuse-read from the first call does not carry over.
    p = parseProgramOptions({"--flash-corrupt=134217728"});  // decimal 0x08000000
    ASSERT_EQ(p.error, "");
    EXPECT_FALSE(p.options.drive.bootloader.refuseRead);
    EXPECT_EQ(p.options.drive.bootloader.weakCell, 0x08000000u);
    // Without the option the cell is unset rather than 0, so "no weak cell" can't be mistaken for
    // an address.
    EXPECT_FALSE(parseProgramOptions({}).options.drive.bootloader.weakCell.has_value());

    // Just below and just past the 256 KiB of flash, and what is no address at all.
    for (const char* bad : {"0x07FFFFFF", "0x08040000", "0x", "0x0800zz00", "-1", "flash"}) {
        // The flash starts at 0x08000000 and 256 KiB is 0x40000, so 0x0803FFFF is the last address
        // inside and 0x08040000 the first one past it.
        p = parseProgramOptions({"--flash-corrupt", bad});
        EXPECT_NE(p.error.find("--flash-corrupt takes a flash address"), std::string::npos) << bad;
    }
    EXPECT_NE(parseProgramOptions({"--flash-corrupt"}).error, "");
    for (const char* option : {"--bootloader-refuse-read", "--flash-corrupt"})
        EXPECT_NE(programHelp().find(option), std::string::npos) << option;
}

TEST(ProgramOptions, ConfigurationFaultsAreReadAndBadOnesRefused) {
    auto p = parseProgramOptions({"--defaults-after-flash", "--clamp", "24:1:10",
                                  "--clamp=128:0:0.05", "--read-after-write", "ignore", "--param",
                                  "0=14", "--param=128=0.25"});
    ASSERT_EQ(p.error, "");
    const DriveConfigOptions& c = p.options.drive.config;
    EXPECT_TRUE(c.defaultsAfterFlash);
    // A clamp is ID:LOW:HIGH, and each --clamp adds an entry under its id. Should an id be absent,
    // at() throws and the test fails.
    ASSERT_EQ(c.clamps.size(), 2u);
    EXPECT_EQ(c.clamps.at(24).low, 1);
    EXPECT_EQ(c.clamps.at(24).high, 10);
    EXPECT_EQ(c.clamps.at(128).high, 0.05);
    EXPECT_EQ(c.readAfterWrite, DriveConfigOptions::ReadAfterWrite::ignore);
    // "--param=128=0.25" holds two equals signs: the first ends the option's name, and the second
    // parts the id 128 from its value 0.25.
    EXPECT_EQ(c.initial, (std::map<std::uint8_t, double>{{0, 14}, {128, 0.25}}));
    EXPECT_EQ(
        parseProgramOptions({"--read-after-write=refuse"}).options.drive.config.readAfterWrite,
        DriveConfigOptions::ReadAfterWrite::refuse);
    const DriveConfigOptions plain = parseProgramOptions({}).options.drive.config;
    EXPECT_FALSE(plain.defaultsAfterFlash);
    EXPECT_TRUE(plain.clamps.empty());
    EXPECT_EQ(plain.readAfterWrite, DriveConfigOptions::ReadAfterWrite::answer);

    const std::vector<std::vector<std::string>> bad = {
        {"--clamp", "24:1"},        // no upper bound
        {"--clamp", "31:0:1"},      // 31 is no parameter
        {"--clamp", "24:10:1"},     // upside down
        {"--clamp", "24:0:3e9"},    // beyond 32 signed bits for an integer
        {"--clamp", "128:0:1e39"},  // beyond a float
        {"--clamp", "x:0:1"},       //
        {"--param", "0"},           // no value
        {"--param", "0=0"},         // no pole pairs: the drive refuses it
        {"--param", "0=1.5"},       // a fraction for an integer
        {"--param", "31=1"},        // no parameter
        {"--param", "128=1e39"},    // beyond a float
        {"--read-after-write", "drop"},
        {"--read-after-write"},
    };
    for (const auto& args : bad) {
        // The fragment is the option followed by " takes", so a missing value has to be answered
        // with the expected form, just like a bad one.
        EXPECT_NE(parseProgramOptions(args).error.find(args[0] + " takes"), std::string::npos)
            << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
    for (const char* option :
         {"--defaults-after-flash", "--clamp", "--read-after-write", "--param"})
        EXPECT_NE(programHelp().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace rovanta::vdrive
