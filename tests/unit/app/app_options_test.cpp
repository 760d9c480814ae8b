/*
 * Feeds argument lists to parseAppOptions and checks what comes back: the parsed options, or an
 * error text. The second argument is the preferences store, null where a test wants the arguments
 * alone to count and an in-memory one where stored values must fill in.
 */
#include <gtest/gtest.h>

#include "app/app_options.h"
#include "base/preferences_store.h"

namespace rovanta {
namespace {

TEST(AppOptions, LinkOptionsAndTheWorkbenchsOwnAreReadTogether) {
    // Both spellings, "--name value" and "--name=value", are mixed on purpose, and the single-dash
    // -platform pair must pass without an error.
    const AppOptionsParse parse =
        parseAppOptions({"--drive-address", "127.0.0.1", "--drive-port=14001", "--local-port",
                         "14002", "--lang", "zh", "-platform", "offscreen", "--log-level=d",
                         "--screenshot", "shot.png", "--stats=run.json"},
                        nullptr);
    ASSERT_TRUE(parse.ok()) << *parse.error;
    const AppOptions& o = parse.options;
    EXPECT_EQ(o.link.driveAddress, "127.0.0.1");
    EXPECT_EQ(o.link.drivePort, 14001);
    EXPECT_EQ(o.link.localPort, 14002);
    EXPECT_EQ(o.language, "zh");
    EXPECT_EQ(o.logLevel, LogLevel::debug);
    EXPECT_EQ(o.screenshot, "shot.png");
    EXPECT_EQ(o.quitAfterSeconds, 4.0);  // a screenshot alone quits after four seconds
    EXPECT_EQ(o.statsFile, "run.json");
}

TEST(AppOptions, StoredPreferencesStandInForMissingLinkOptions) {
    InMemoryPreferencesStore prefs;
    prefs.setString("driveAddress", "10.0.0.7");
    const AppOptionsParse parse = parseAppOptions({}, &prefs);
    ASSERT_TRUE(parse.ok());
    EXPECT_EQ(parse.options.link.driveAddress, "10.0.0.7");
    // Neither port was given or stored, so the default of 4001 is expected for both.
    EXPECT_EQ(parse.options.link.drivePort, 4001);
    EXPECT_EQ(parse.options.link.localPort, 4001);
}

TEST(AppOptions, BadValuesAreRefusedWithTheOptionsName) {
    const std::vector<std::vector<std::string>> cases = {
        {"--lang", "fr"},
        {"--lang"},
        {"--log-level", "loud"},
        {"--quit-after", "0"},
        {"--quit-after=x"},
        {"--drive-port", "70000"},
        {"--drive-address", "1.2.3"},
        {"--frobnicate"},
        {"--stats"},
    };
    for (const auto& args : cases) {
        const AppOptionsParse parse = parseAppOptions(args, nullptr);
        ASSERT_FALSE(parse.ok()) << args[0];
        // The name is cut at the equals sign: "--quit-after=x" is searched for as "--quit-after".
        // Without one, find gives npos and substr keeps the whole argument.
        EXPECT_NE(parse.error->find(args[0].substr(0, args[0].find('='))), std::string::npos)
            << *parse.error;
    }
}

}  // namespace
}  // namespace rovanta
