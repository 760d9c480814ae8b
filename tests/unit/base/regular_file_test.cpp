/*
 * Checks that reads and opens by path accept regular files only, name the kind of anything else
 * and honour a size limit. The fixture builds a fresh temporary folder for each test and removes
 * it afterwards. The table of reads goes through a helper that works on a second thread, so a read
 * stuck on the named pipe ends as a failure.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

namespace rovanta {
namespace {

namespace fs = std::filesystem;

// A folder of its own with a regular file, a folder and a named pipe in it.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running at the same time out of
        // each other's folder.
        folder = fs::temp_directory_path() /
                 ("rovanta-regular-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers under the same name would make create_symlink throw and mkfifo fail.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "file.txt", std::ios::binary) << "0123456789";
        fs::create_symlink(folder / "file.txt", folder / "link.txt");
        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Reads `path`; should the read wait in opening a pipe, a writer comes and goes after a while,
    // so the test fails rather than hangs.
    RegularFileText readGuarded(const fs::path& path, std::size_t most) {
        // The future from std::async waits for its thread when destroyed, so a stuck read has to
        // be released before this method can return.
        auto read = std::async(std::launch::async,
                               [path, most] { return readRegularFile(path.string(), most); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opening the write end lets a reader blocked in open go on, and closing it gives that
            // reader end of file, so get() below returns.
            const int writer = ::open(path.c_str(), O_WRONLY);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << "reading " << path << " waited for a writer";
        }
        return read.get();
    }
    fs::path folder;
};

TEST_F(RegularFileTest, OnlyARegularFileIsReadAndAnythingElseSaysWhatItIs) {
    struct Case {
        fs::path path;
        std::string text;
        std::string error;
        // True both for a name that does not exist and for a path that runs through a regular
        // file.
        bool missing;
        bool notRegular;
    };
    const Case cases[] = {
        {folder / "file.txt", "0123456789", "", false, false},
        {folder / "link.txt", "0123456789", "", false, false},
        {folder / "sub", "", "a folder", false, true},
        {folder / "pipe", "", "a named pipe", false, true},
        {"/dev/zero", "", "a device", false, true},
        {"/dev/null", "", "a device", false, true},
        {folder / "gone.txt", "", "No such file or directory", true, false},
        {folder / "file.txt" / "below", "", "Not a directory", true, false},
    };
    // The limit of 1024 is far above the ten bytes of file.txt, so tooLarge must stay false, even
    // for the endless /dev/zero.
    for (const Case& c : cases) {
        const RegularFileText read = readGuarded(c.path, 1024);
        EXPECT_EQ(read.text, c.text) << c.path;
        EXPECT_EQ(read.error, c.error) << c.path;
        EXPECT_EQ(read.missing, c.missing) << c.path;
        EXPECT_EQ(read.notRegular, c.notRegular) << c.path;
        EXPECT_FALSE(read.tooLarge) << c.path;
    }
    const OpenedFile opened = openRegularFile((folder / "file.txt").string());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.size, 10u);
    char bytes[4] = {};
    // Four bytes asked for at offset 8 of ten leave two, "89".
    EXPECT_EQ(readAt(opened.file.get(), bytes, 4, 8), 2);
    EXPECT_EQ(std::string(bytes, 2), "89");
}

TEST_F(RegularFileTest, AFileBeyondTheLimitIsTooLargeAndAtTheLimitIsRead) {
    EXPECT_EQ(readRegularFile((folder / "file.txt").string(), 10).text, "0123456789");
    // One byte over the limit gives no text at all, not the first nine bytes.
    const RegularFileText large = readRegularFile((folder / "file.txt").string(), 9);
    EXPECT_TRUE(large.tooLarge);
    EXPECT_FALSE(large.ok());
    EXPECT_EQ(large.text, "");
}

TEST_F(RegularFileTest, AFileToWriteMayBeNewOrRegularButNothingElse) {
    struct Case {
        fs::path path;
        std::string kind;
    };
    // An empty kind means the path may be written, whether it is new, a regular file or a link to
    // one.
    const Case cases[] = {
        {folder / "new.csv", ""},     {folder / "file.txt", ""},         {folder / "link.txt", ""},
        {folder / "sub", "a folder"}, {folder / "pipe", "a named pipe"}, {"/dev/null", "a device"},
    };
    for (const Case& c : cases) EXPECT_EQ(nonRegularFileAt(c.path.string()), c.kind) << c.path;
}

}  // namespace
}  // namespace rovanta
