// The options of rovanta-cli flash that keep the drive's parameters.

#include <gtest/gtest.h>

#include "cli_options.h"

using namespace rovanta::cli;

namespace {

TEST(CliFlashOptions, TheBackupIsOnUnlessRefusedAndKeepParamsNeedsIt) {
    // One row per command line. keep and noBackup are compared only in accepted rows; in refused
    // rows they are mere fillers.
    struct Case {
        std::vector<std::string> args;
        bool keep;
        bool noBackup;
        const char* error;  // nullptr when accepted
    } cases[] = {
        {{"flash", "fw.hex"}, false, false, nullptr},
        {{"flash", "--keep-params", "fw.hex"}, true, false, nullptr},
        {{"flash", "fw.hex", "--no-backup"}, false, true, nullptr},
        {{"flash", "--keep-params", "--no-backup", "fw.hex"},
         false,
         false,
         "--keep-params restores the backup that --no-backup leaves out: give one of them"},
        {{"status", "--keep-params"},
         false,
         false,
         "options --keep-params and --no-backup belong to flash"},
        {{"params", "get", "--no-backup"},
         false,
         false,
         "options --keep-params and --no-backup belong to flash"},
    };
    for (const Case& c : cases) {
        const CliParse parse = parseCliOptions(c.args, nullptr);
        if (c.error) {
            // The full message is compared, so rewording an error in the parser means changing its
            // row here as well.
            EXPECT_EQ(parse.error, std::optional<std::string>(c.error)) << c.args[0];
            // A refused parse ends the row here, so nothing is asserted about the options it
            // leaves behind.
            continue;
        }
        // The streamed message is evaluated only when the assertion fails, so an accepted parse
        // never dereferences its empty error.
        ASSERT_TRUE(parse.ok()) << *parse.error;
        EXPECT_EQ(parse.options.command.kind, CommandKind::flash);
        EXPECT_EQ(parse.options.command.keepParams, c.keep);
        EXPECT_EQ(parse.options.command.noBackup, c.noBackup);
    }
    // The help is searched for fragments, so the text around them may change, but each of these
    // must stay in one piece.
    const std::string help = cliHelp();
    for (const char* word : {"flash [--verify] [--fast] FILE.hex [--keep-params | --no-backup]",
                             "--keep-params restores", "Documents/Rovanta/parameters"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
