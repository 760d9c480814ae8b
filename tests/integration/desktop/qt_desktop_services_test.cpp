/*
 * Runs the real Qt desktop services with small shell scripts standing in for the mail composer and
 * the folder opener. The fixture puts the scripts into a temporary folder at the front of PATH;
 * each records the arguments it received in a file, which the tests read back and compare. Mail,
 * share and pick requests are answered through callbacks on Qt's event loop, so the tests keep the
 * loop turning until an answer or an argument file is there. The last test feeds the mail path
 * with a file written by the data logger.
 */
#include "qt/qt_desktop_services.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qt/qt_event_loop.h"
#include "records/data_logger.h"
#include "records/debug_logger.h"
#include "records/log_file_sender.h"

namespace rovanta {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stand-ins for the desktop's helpers: each writes its arguments, NUL-separated, into
// $ROVANTA_ARGS_DIR/<its name>.args (moved into place whole, so a reader never sees half).
const char kStandIn[] =
    "#!/bin/sh\n"
    "out=\"$ROVANTA_ARGS_DIR/$(basename \"$0\").args\"\n"
    "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// Each test gets its own folders, PATH and services. The Qt application alone is shared by the
// suite, since a process can hold only one; if another already exists, app stays null and the
// teardown destroys nothing.
class QtDesktopServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // The platform is read while the application is constructed, so it has to be set
            // first. One already chosen in the environment wins; otherwise offscreen lets the
            // clipboard work without a display.
            if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Static because QGuiApplication keeps references to argc and argv for its whole life,
            // far beyond this function.
            static int argc = 1;
            static char name[] = "integration_desktop";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QGuiApplication>(argc, argv);
        }
    }
    // Gone before the program's exit, while Qt's own statics still exist.
    static void TearDownTestSuite() { app.reset(); }
    static inline std::unique_ptr<QGuiApplication> app;

    QtDesktopServicesTest() : oldPath(qgetenv("PATH")) {
        QDir(root.path()).mkpath("bin");
        QDir(root.path()).mkpath("args");
        QDir(root.path()).mkpath("docs");
        for (const char* helper : {"xdg-email", "xdg-open"}) installStandIn(helper);
        qputenv("ROVANTA_ARGS_DIR", QFile::encodeName(root.filePath("args")));
        usePath(root.filePath("bin") + ":" + QString::fromLocal8Bit(oldPath));
        DebugLogger::clear();
    }
    ~QtDesktopServicesTest() override { qputenv("PATH", oldPath); }

    void installStandIn(const QString& name) {
        QFile script(root.filePath("bin/" + name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kStandIn);
        script.close();
        // Without the execute bit a lookup on PATH would pass over the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void usePath(const QString& path) { qputenv("PATH", QFile::encodeName(path)); }

    // Takes a path below docs, makes the folders in between and returns the full path in the file
    // system's encoding, the form the expected arguments are compared in.
    std::string makeFile(const QString& relative) {
        const QString path = root.filePath("docs/" + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("IA,IB\r\n");
        return QFile::encodeName(path).toStdString();
    }

    // The arguments a stand-in received, once it has run.
    std::optional<std::vector<std::string>> argumentsOf(const QString& helper) {
        const QString path = root.filePath("args/" + helper + ".args");
        // The helper is a process of its own and may still be running when the outcome is
        // reported, so its file is awaited with the loop turning. No file within 10 seconds gives
        // nullopt.
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 10000))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        std::vector<std::string> args;
        // Two arguments a and b are stored as a, NUL, b, NUL, which splits into a, b and an empty
        // piece.
        for (const QByteArray& arg : file.readAll().split('\0')) args.push_back(arg.toStdString());
        args.pop_back();  // after the last NUL
        return args;
    }

    // A timeout is recorded as a test failure and turned into a failed outcome, so callers never
    // read an empty optional.
    DesktopServices::Outcome waitFor(std::optional<DesktopServices::Outcome>& outcome) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(DesktopServices::Outcome{false, "no answer"});
    }

    QByteArray oldPath;
    QTemporaryDir root;
    QtEventLoop loop;
    // Built on loop, so it is declared after it and destroyed before it.
    QtDesktopServices desktop{loop};
};

bool loggedWith(const std::string& level, const std::string& part) {
    for (const auto& r : DebugLogger::logMsgs()) {
        if (r.level == level && r.msg.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(QtDesktopServicesTest, TheDocumentsFolderIsCreatedWhenMissing) {
    const std::string wanted = QFile::encodeName(root.filePath("home/Documents")).toStdString();
    // Neither home nor Documents exists yet, so the whole chain of folders has to be created.
    QtDesktopServices named(loop, wanted);
    EXPECT_EQ(named.documentsFolder(), wanted);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(wanted)).isDir());

    // The platform's own location when none is named.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(root.filePath("home2")));
    // Qt looks in the configuration folder for a documents location set by the user. Pointing it
    // at a place without one leaves the default below HOME as the answer.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("home2/.config")));
    const auto documents = desktop.documentsFolder();
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would inherit the changed variables.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_TRUE(documents.has_value());
    EXPECT_EQ(*documents, QFile::encodeName(root.filePath("home2/Documents")).toStdString());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(*documents)).isDir());
}

// Names from the disk stay one argument each: no shell sees them, and a leading "-" cannot be
// taken for an option because every path goes absolute.
TEST_F(QtDesktopServicesTest, MailRunsTheComposerWithOneArgumentPerValueWhateverTheFileNames) {
    const std::string dashed = makeFile("-rf.csv");
    const std::string hostile = makeFile("a b; $(touch pwned) `id`.csv");
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(root.filePath("docs"));

    std::optional<DesktopServices::Outcome> outcome;
    desktop.composeMail("LOG@2024-03-05T09:07:02.041", {"support@rovanta.example"},
                        "Velmora LOG Files attached.", {"-rf.csv", hostile},
                        [&](DesktopServices::Outcome o) { outcome = o; });
    // Put back before the outcome arrives, so the test passes only if the relative name was made
    // absolute during the call.
    QDir::setCurrent(oldCurrent);
    EXPECT_FALSE(outcome.has_value());  // completions come on a later turn of the loop
    EXPECT_TRUE(waitFor(outcome).ok);

    auto args = argumentsOf("xdg-email");
    ASSERT_TRUE(args.has_value());
    EXPECT_THAT(*args,
                ElementsAre("--utf8", "--subject", "LOG@2024-03-05T09:07:02.041", "--bcc",
                            "support@rovanta.example", "--body", "Velmora LOG Files attached.",
                            "--attach", dashed, "--attach", hostile));
    // A shell that ran the substitution in the file name would have left this file in docs, the
    // working folder at the time of the call.
    EXPECT_FALSE(QFile::exists(root.filePath("docs/pwned")));
}

TEST_F(QtDesktopServicesTest, ShareOpensEachFolderOnceAndPutsThePathsOnTheClipboard) {
    const std::string a = makeFile("Rovanta/datalog/a.csv");
    const std::string b = makeFile("Rovanta/datalog/b.csv");
    std::optional<DesktopServices::Outcome> outcome;
    desktop.shareFiles({a, b}, "Share LOG File", "Share",
                       [&](DesktopServices::Outcome o) { outcome = o; });
    EXPECT_TRUE(waitFor(outcome).ok);

    auto args = argumentsOf("xdg-open");
    ASSERT_TRUE(args.has_value());
    EXPECT_THAT(
        *args, ElementsAre(QFile::encodeName(root.filePath("docs/Rovanta/datalog")).toStdString()));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), a + "\n" + b);
}

TEST_F(QtDesktopServicesTest, AMissingHelperOrFileIsAFailureWithALogLine) {
    const std::string file = makeFile("a.csv");
    struct Case {
        const char* name;
        bool helpersOnPath;
        std::vector<std::string> files;
        std::string error;
    };
    // In the first row the file exists, so the missing helper is the only reason to fail. In the
    // second the helpers can be found, but one missing file among two must fail the whole request.
    const Case cases[] = {
        {"no composer or opener", false, {file}, "not found on PATH"},
        {"file gone", true, {file, file + ".gone"}, "file not found: " + file + ".gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines left by the previous row would otherwise satisfy the log checks below.
        DebugLogger::clear();
        // A PATH that holds no helper at all, or the stand-ins.
        usePath(c.helpersOnPath ? root.filePath("bin") : root.filePath("args"));
        std::optional<DesktopServices::Outcome> mailed;
        std::optional<DesktopServices::Outcome> shared;
        desktop.composeMail("s", {"support@rovanta.example"}, "b", c.files,
                            [&](DesktopServices::Outcome o) { mailed = o; });
        desktop.shareFiles(c.files, "s", "t", [&](DesktopServices::Outcome o) { shared = o; });
        auto m = waitFor(mailed);
        auto s = waitFor(shared);
        EXPECT_FALSE(m.ok);
        EXPECT_FALSE(s.ok);
        EXPECT_THAT(m.error, HasSubstr(c.error));
        EXPECT_THAT(s.error, HasSubstr(c.error));
        EXPECT_TRUE(loggedWith("W", "composeMail(")) << c.name;
        EXPECT_TRUE(loggedWith("W", "shareFiles(")) << c.name;
    }
    EXPECT_FALSE(QFile::exists(root.filePath("args/xdg-email.args")));
    EXPECT_FALSE(QFile::exists(root.filePath("args/xdg-open.args")));
}

TEST_F(QtDesktopServicesTest, PickFileAnswersOnTheLoopThroughTheInstalledPicker) {
    // The outer optional tells whether an answer came, the inner one whether it names a file. No
    // choice is thus an engaged outer value with an empty inner one.
    std::optional<std::optional<std::string>> answer;
    desktop.pickFile("Firmware", {"hex"}, [&](std::optional<std::string> p) { answer = p; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(answer->has_value());

    // The next wait would otherwise end at once on the first answer.
    answer.reset();
    std::vector<std::string> asked;
    desktop.setFilePicker([&](const std::string& title, const std::vector<std::string>& extensions,
                              QtDesktopServices::PickDone done) {
        asked.push_back(title);
        asked.insert(asked.end(), extensions.begin(), extensions.end());
        // The picker answers inside the call, yet nothing may reach the caller before the loop
        // turns, so the service has to defer the answer itself.
        done("/tmp/fw.hex");
    });
    desktop.pickFile("Firmware", {"hex"}, [&](std::optional<std::string> p) { answer = p; });
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(*answer, std::optional<std::string>("/tmp/fw.hex"));
    EXPECT_THAT(asked, ElementsAre("Firmware", "hex"));
}

// The whole road: a recording on the writer thread, then a mail through the real services.
TEST_F(QtDesktopServicesTest, ARecordedFileIsMailedThroughTheComposer) {
    QtDesktopServices named(loop, QFile::encodeName(root.filePath("docs")).toStdString());
    DataLogger logger(loop, named);
    LogFileSender sender(loop, named, logger);
    logger.create("IA,IB\r\n");
    logger.log(std::vector<DataLogger::Row>{{0.5, -1.25}});
    // The writer thread does the recording, so the file may be mailed only once the logger reports
    // it ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logger.logReady(); }, 10000));
    sender.sendMail({logger.logFilePath()});

    auto args = argumentsOf("xdg-email");
    ASSERT_TRUE(args.has_value());
    // One lone flag and four pairs of option and value make nine, so the values sit at 2, 4, 6 and
    // 8.
    ASSERT_EQ(args->size(), 9u);
    EXPECT_EQ((*args)[1], "--subject");
    EXPECT_THAT((*args)[2], ::testing::StartsWith("LOG@"));
    EXPECT_EQ((*args)[4], LogFileSender::kDefaultSupportMailAddress);
    EXPECT_EQ((*args)[6], "Velmora LOG Files attached.");
    EXPECT_EQ((*args)[8], logger.logFilePath());
    QFile csv(QString::fromStdString(logger.logFilePath()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().toStdString(), "IA,IB\r\n0.5,-1.25\r\n");
}

}  // namespace
}  // namespace rovanta
