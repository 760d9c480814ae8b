// rovanta-cli against rovanta-virtual-drive over loopback UDP: each command end to end, a drive
// that refuses, a drive that falls silent, Ctrl-C during a recording, a flash whose result is read
// back from the drive's flash image, and command lines refused before anything reaches the drive.
// Each test gets its own HOME, so the preferences and the documents folder are never the user's.

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "motor/data_log.h"
#include "motor/parameters.h"

namespace rovanta {
namespace {

#if defined(ROVANTA_CLI_PROGRAM) && defined(ROVANTA_VIRTUAL_DRIVE_PROGRAM)

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A UDP port that was free a moment ago on loopback.
int freeUdpPort() {
    // The kernel picks the port. sin_port is still zero from the value initialisation, so bind
    // assigns a free one, and getsockname then writes the chosen number over the same address
    // structure.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // The order matters: before bind the socket has no port to ask for, and the length passed to
    // getsockname must already hold the size of the structure. If either call fails, port keeps
    // its 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // The address holds the port in network byte order, so it is turned into the host's order
        // before it is printed into a command line.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    // A result of 0 stands for failure, since no socket can be bound to port 0. SetUp asserts on
    // it, so a test does not go on with an unusable port.
    return port;
}

// Reads the whole file in binary mode, because the tests check CR LF line ends and compare flash
// images byte by byte. A file that cannot be opened gives an empty string, so callers that index
// from the end check the size first or rely on a run that has succeeded.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at CR LF alone, so a lone line feed stays inside its line and shows up as a wrong field
// count. For "a\r\nb\r\n" the ends found are 1 and 4, start moves to 3 and then to 6, the text's
// size, and the result is "a" and "b" with no empty last line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        // A last line without its CR LF is kept as it stands. A row cut off in the middle is
        // therefore still handed to the checks of the caller and not dropped.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Counts commas and adds one: "ESpeed,IA" has one comma and gives 2. An empty line gives 1, and
// quoting is not understood, so this fits the plain numeric rows of a recording but not the quoted
// text of an events file.
std::size_t countFields(const std::string& line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// The result of one finished or abandoned run. The defaults are what a program that could not be
// started leaves behind, and an exit code of -1 equals none of the codes the tests expect.
struct CliRun {
    int exitCode = -1;
    // False both when the program did not start and when it ran past its limit and was killed.
    // Tests about hanging assert on this field, because the exit code is -1 in either case.
    bool finished = false;
    std::string out;
    std::string err;
};

// Gives each test its own home folder, environment and pair of ports, and at most one drive
// process at a time. startDrive, cli and stopDrive work on this shared state, so several program
// runs, and several drives one after the other, meet at the same addresses within a test.
class CliProgram : public ::testing::Test {
protected:
    // QProcess wants the application object.
    static void SetUpTestSuite() {
        // The argument count and vector are static because QCoreApplication keeps references to
        // them and needs them for as long as it lives, which is longer than this call.
        static int argc = 1;
        static char name[] = "integration_cli";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process. If there is one already, app stays null
        // and the fixture does not own it.
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The application goes before the program's exit handlers, while Qt's own globals still live.
    static void TearDownTestSuite() {
        // Null when SetUpTestSuite found an application made elsewhere. That one is not destroyed
        // here.
        if (!app)
            return;
        // Objects passed to deleteLater wait for an event, and no event loop runs in these tests.
        // Their deletion is delivered by hand while the application still exists to deliver it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
    }
    static inline std::unique_ptr<QCoreApplication> app;

    void SetUp() override {
        // The process id keeps test programs that run side by side apart, and the test's name does
        // the same for the tests within one program.
        _home = fs::temp_directory_path() /
                ("rovanta_cli_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name may be left from a run that was cut short. Its files would be
        // taken for output of this test, for instance by the loops that wait for a recording to
        // grow.
        fs::remove_all(_home);
        fs::create_directories(_home / "config");
        // Starts from the caller's environment, so that settings such as the library path reach
        // the child programs, and then redirects the home and the XDG folders into the test's own
        // folder.
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert("HOME", QString::fromStdString(_home.string()));
        _env.insert("XDG_CONFIG_HOME", QString::fromStdString((_home / "config").string()));
        _env.insert("XDG_DATA_HOME", QString::fromStdString((_home / "data").string()));
        _env.insert("XDG_CACHE_HOME", QString::fromStdString((_home / "cache").string()));
        // An inherited value could name a documents folder outside the test's home. The tests look
        // for exports and backups under Documents in _home.
        _env.remove("XDG_DOCUMENTS_DIR");
        // Both ports stay fixed for the whole test: the drive listens on the first, the command
        // line program sends from the second. datagramsAt relies on this when it listens on the
        // program's port after the program has ended.
        _drivePort = freeUdpPort();
        _localPort = freeUdpPort();
        ASSERT_NE(_drivePort, 0);
        ASSERT_NE(_localPort, 0);
    }

    // The drive is stopped before its folder goes, since it writes its flash image on termination
    // and that file lies in the folder. GoogleTest also calls this after a fatal assertion in the
    // test body, so a failed test does not leave a drive running.
    void TearDown() override {
        stopDrive();
        fs::remove_all(_home);
    }

    // Starts the virtual drive with `extra` options and waits until it listens.
    void startDrive(const QStringList& extra = {}) {
        _drive = std::make_unique<QProcess>();
        _drive->setProcessEnvironment(_env);
        QStringList args{"--listen", QString("127.0.0.1:%1").arg(_drivePort), "-v"};
        args << extra;
        _drive->start(ROVANTA_VIRTUAL_DRIVE_PROGRAM, args);
        // ASSERT_TRUE returns from the function it stands in, which is why this helper returns
        // void.
        ASSERT_TRUE(_drive->waitForStarted(10000));
        const auto until = std::chrono::steady_clock::now() + 10s;
        // No event loop runs, so waitForReadyRead is what lets QProcess take in output. A round
        // blocks for at most 100 ms and the loop gives up after ten seconds, so a drive that
        // starts but does not listen fails the assertion below and does not hang the test.
        while (!_driveLog.contains("listening on") && std::chrono::steady_clock::now() < until) {
            _drive->waitForReadyRead(100);
            _driveLog += _drive->readAllStandardError();
        }
        ASSERT_TRUE(_driveLog.contains("listening on")) << _driveLog.toStdString();
    }

    // Stops the drive with SIGTERM (it writes its flash image then) and returns its log.
    std::string stopDrive() {
        // May be called again at no cost: with no drive it just returns the log collected so far.
        // Tests call it to get the log, and TearDown calls it once more.
        if (_drive) {
            if (_drive->state() != QProcess::NotRunning) {
                _drive->terminate();
                // Killing is the last resort for a drive that ignores SIGTERM for ten seconds. It
                // frees the port for the next drive, but a killed process has no chance to write
                // its flash image.
                if (!_drive->waitForFinished(10000)) {
                    _drive->kill();
                    _drive->waitForFinished(5000);
                }
            }
            // Reads what the drive said while it was shutting down. This has to come after the
            // process has ended and before reset, which destroys the QProcess together with its
            // unread output.
            _driveLog += _drive->readAllStandardError();
            _drive.reset();
        }
        return _driveLog.toStdString();
    }

    // The drive's log so far.
    std::string driveLog() {
        // readAllStandardError hands out each byte once, so what it returns is appended to
        // _driveLog and not returned alone. Later searches still find the earlier lines.
        if (_drive)
            _driveLog += _drive->readAllStandardError();
        return _driveLog.toStdString();
    }

    // The options that lead the program to this test's drive. The time-out is printed in its
    // shortest form, so 2.0 is passed as 2 and 1.5 as 1.5.
    QStringList linkArgs(double timeoutSeconds) const {
        return {"--drive-address", "127.0.0.1",
                "--drive-port",    QString::number(_drivePort),
                "--local-port",    QString::number(_localPort),
                "--timeout",       QString::number(timeoutSeconds)};
    }

    // Runs rovanta-cli with the link options and `args`, bounded by `limit`.
    CliRun cli(const QStringList& args, double timeoutSeconds = 2.0,
               std::chrono::milliseconds limit = 20s) {
        QProcess program;
        program.setProcessEnvironment(_env);
        // Relative names such as new.csv or fw.hex resolve in the test's folder, which lets the
        // tests pass bare file names and keeps output out of the folder the test program was
        // started in.
        program.setWorkingDirectory(QString::fromStdString(_home.string()));
        // The link options come first, so an option such as --timeout in args follows the one
        // given here. The cases with a bad --timeout or --drive-port count on being noticed in
        // that place.
        program.start(ROVANTA_CLI_PROGRAM, linkArgs(timeoutSeconds) + args);
        CliRun run;
        if (!program.waitForStarted(10000))
            return run;
        run.finished = program.waitForFinished(static_cast<int>(limit.count()));
        // A program that passes its limit is killed and waited for, so it cannot keep the local
        // port from the next run. finished stays false although the process has ended by then.
        if (!run.finished) {
            program.kill();
            program.waitForFinished(5000);
        }
        // QProcess gives a meaningful exit code just for a normal exit. A crash or a kill by
        // signal is mapped to -1, which cannot be mistaken for a status the program chose.
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.out = program.readAllStandardOutput().toStdString();
        run.err = program.readAllStandardError().toStdString();
        return run;
    }

    fs::path _home;
    QProcessEnvironment _env;
    // The port the drive listens on, as a host-order number. It is 0 until SetUp has found one.
    int _drivePort = 0;
    // The port the command line program binds on this side. It must be free again before
    // datagramsAt can listen on it.
    int _localPort = 0;
    // Null when no drive runs. stopDrive and driveLog test for that before they touch it.
    std::unique_ptr<QProcess> _drive;
    // What has been read of the drive's standard error so far. Three methods drain the process
    // into it, so a search for a log line goes through driveLog or stopDrive and not through the
    // process.
    QByteArray _driveLog;
};

// Checks the same status in three forms: text, text with the debug log, and JSON. Each is a
// separate run with a link of its own, so counts such as connects start afresh.
TEST_F(CliProgram, StatusPrintsTheDrivesRuntimeValuesAsTextAndAsJson) {
    startDrive();
    const CliRun text = cli({"status"});
    ASSERT_TRUE(text.finished);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The column spacing is part of the expected text, so a change of the layout shows here.
    EXPECT_NE(text.out.find("state:       0 IDLE"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("fault:       0 No error"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("bus voltage: "), std::string::npos) << text.out;
    // Nothing of the debug log unless asked for.
    EXPECT_EQ(text.err, "");
    // The log belongs on standard error. Standard output stays free for the command's result,
    // which the JSON run below depends on when it parses the output as a whole.
    const CliRun echoed = cli({"--log-level", "debug", "status"});
    ASSERT_EQ(echoed.exitCode, 0) << echoed.err;
    EXPECT_NE(echoed.err.find("retrieveRuntimeStatus()"), std::string::npos) << echoed.err;

    const CliRun json = cli({"--json", "status"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonObject o = doc.object();
    for (const char* key : {"state", "stateName", "fault", "faultName", "busVoltage", "tempHigh",
                            "tempLow", "power", "speedRef"}) {
        EXPECT_TRUE(o.contains(key)) << key << " missing in " << json.out;
    }
    EXPECT_EQ(o["state"].toInt(), 0);
    EXPECT_EQ(o["stateName"].toString(), "IDLE");
    EXPECT_EQ(o["fault"].toInt(), 0);
    // The voltage varies a little between runs, so 21 V to 27 V is accepted.
    EXPECT_NEAR(o["busVoltage"].toDouble(), 24.0, 3.0);
    EXPECT_GE(o["tempHigh"].toInt(), 15);
    EXPECT_EQ(o["speedRef"].toDouble(), 0.0);
    // The link's health: over UDP, connected once, every command answered.
    const QJsonObject link = o["link"].toObject();
    EXPECT_EQ(link["transport"].toString(), "UDP") << json.out;
    EXPECT_EQ(link["connects"].toInt(), 1);
    EXPECT_GT(link["roundTrips"].toInt(), 0);
    EXPECT_EQ(link["total"].toObject()["responseTimeouts"].toInt(), 0);
    // The text form counts reconnects where the JSON form counts connects: the single connect of
    // an undisturbed run appears as 1 there and as 0 reconnects here.
    EXPECT_NE(text.out.find("link:        UDP, 0 reconnects"), std::string::npos) << text.out;
}

// Takes the parameters through a full circle: read, changed, confirmed, reset and exported. The
// export after the reset proves the changes undone, because it starts with 0: 21 again and holds
// 0.1 for id 128.
TEST_F(CliProgram, ParametersAreReadChangedConfirmedResetAndExported) {
    startDrive();
    const CliRun json = cli({"--json", "params", "get"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    QJsonParseError error{};
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    EXPECT_EQ(o.size(), 44);
    EXPECT_EQ(o["PolePairNum"].toInt(), 21);
    EXPECT_EQ(o["NULLDATAID"].toInt(), 1);
    // In the parameters' order, not sorted by name.
    std::size_t last = 0;
    // The order is checked on the raw text, because QJsonObject sorts its keys and would hide it.
    // Searching for the name with its quotes and colon keeps a name from matching inside a longer
    // one.
    for (const ParameterDefault& p : parameterDefaults()) {
        const std::size_t at = json.out.find("\"" + paramName(p.id) + "\": ");
        ASSERT_NE(at, std::string::npos) << paramName(p.id);
        EXPECT_GE(at, last) << paramName(p.id) << " out of order";
        last = at;
    }

    // One command with an integer, a real and a negative value. The confirmation lists them in the
    // order given on the command line.
    const CliRun set = cli({"params", "set", "PolePairNum=14", "RS=0.25", "CanId=-3"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(set.out, "PolePairNum = 14\nRS = 0.25\nCanId = -3\n");
    const CliRun changed = cli({"params", "get"});
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(changed.out.find("PolePairNum                     14\n"), std::string::npos)
        << changed.out;

    const CliRun setJson = cli({"--json", "params", "set", "TorqueConstant=0.1"});
    ASSERT_EQ(setJson.exitCode, 0) << setJson.err;
    const QJsonObject confirmed =
        QJsonDocument::fromJson(QByteArray::fromStdString(setJson.out)).object();
    EXPECT_TRUE(confirmed["ok"].toBool()) << setJson.out;
    // The drive keeps a 32-bit real: the value read back is the float nearest to 0.1.
    EXPECT_EQ(confirmed["values"].toObject()["TorqueConstant"].toDouble(),
              static_cast<double>(0.1f))
        << setJson.out;

    const CliRun reset = cli({"params", "reset"});
    ASSERT_EQ(reset.exitCode, 0) << reset.err;
    // The export form has bare numeric ids as keys, so it is compared as text and not parsed as
    // JSON.
    const fs::path file = _home / "exported.json";
    const CliRun exported = cli({"params", "export", QString::fromStdString(file.string())});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::string text = readFile(file);
    // rfind with position 0 is a test for the start of the text: it looks at offset 0 alone and
    // gives 0 on a match.
    EXPECT_EQ(text.rfind("{0: 21, 1: 5, 2: 4500, 3: 1024,", 0), 0u) << text;
    EXPECT_NE(text.find("128: 0.10000000149011612,"), std::string::npos) << text;
    // The expected ending is twelve characters long, which also shows that no line break follows
    // the closing brace.
    EXPECT_EQ(text.substr(text.size() - 12), ", 133: 10.0}") << text;

    // Without a file: the workbench's parameters file in the documents folder.
    const CliRun toDocuments = cli({"params", "export"});
    ASSERT_EQ(toDocuments.exitCode, 0) << toDocuments.err;
    // The file written without a name must equal the named one byte for byte, so both ways of
    // exporting share one form.
    EXPECT_EQ(readFile(_home / "Documents" / "Rovanta" / "parameters.json"), text);
}

// params diff and params load against the drive's own export: refused files first, while not one
// datagram has reached the drive, then a difference found, loaded, confirmed and gone.
TEST_F(CliProgram, ParametersFilesAreComparedAndLoadedAndBadFilesNeverReachTheDrive) {
    startDrive();
    // A default ParameterMap supplies a complete and valid file text. The cases below change one
    // spot in it, so a refusal can come from that change alone.
    ParameterMap defaults;
    const std::string text = defaults.toText();
    // Writes a copy of the default text with the first occurrence of from replaced by to. With
    // both empty, find gives 0 and nothing is replaced, which yields the unchanged defaults.
    auto fileWith = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string changed = text;
        // The position is checked with EXPECT and a separate condition, since ASSERT cannot be
        // used in a function that returns a value, and replace would throw for a position of npos.
        const std::size_t at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            changed.replace(at, from.size(), to);
        const fs::path file = _home / name;
        // The stream is a temporary that closes at the end of the statement. The text is on disk
        // before the program is started on the file.
        std::ofstream(file) << changed;
        return QString::fromStdString(file.string());
    };
    // One case for each way a file can be wrong: an unknown id, a missing one, a real above the
    // 32-bit limit of about 3.4e38, a fraction where an integer belongs, and a file that does not
    // exist. Each goes to both load and diff, which must give the same message.
    const std::vector<std::pair<QString, std::string>> refused{
        {fileWith("unknown.json", "29: 0, ", "29: 0, 31: 0, "), "line 1: unknown parameter id: 31"},
        {fileWith("missing.json", "3: 1024, ", ""), "missing parameters: EncoderPpr"},
        {fileWith("range.json", "133: 10.0", "133: 1e39"),
         "AmplificationGain is outside the 32-bit real range: 1e39"},
        {fileWith("fraction.json", "{0: 21,", "{0: 21.5,"),
         "PolePairNum takes a 32-bit integer, not 21.5"},
        {QString::fromStdString((_home / "absent.json").string()), "cannot read the file"},
    };
    const CliRun help = cli({"--help"});
    for (const char* word : {"params diff FILE", "params load FILE", "params diff: 0"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    for (const auto& [file, message] : refused) {
        for (const char* command : {"load", "diff"}) {
            const CliRun run = cli({"params", command, file}, 1.0);
            // Status 2 means refused before the drive was involved. For diff it must stay apart
            // from 1, which says that the file and the drive differ.
            EXPECT_EQ(run.exitCode, 2) << command << " " << file.toStdString() << ": " << run.err;
            EXPECT_NE(run.err.find("the parameters file " + file.toStdString() + ": "),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    // Finding "host at" in the drive's log is this suite's sign that a program has reached the
    // drive. The check stands before the export below, which does contact it.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();

    // The drive's export is the drive: nothing differs, nothing is printed.
    const fs::path exported = _home / "exported.json";
    // Exporting and comparing at once must find no difference, which shows that writing a value as
    // text and reading it again loses nothing of the drive's 32-bit real.
    ASSERT_EQ(cli({"params", "export", QString::fromStdString(exported.string())}).exitCode, 0);
    const CliRun same = cli({"params", "diff", QString::fromStdString(exported.string())});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");
    // 0.1 in a file is the drive's 0.10000000149011612: the same 32-bit float.
    EXPECT_EQ(cli({"params", "diff", fileWith("defaults.json", "", "")}).exitCode, 0);

    // 0.25 has an exact binary form and is printed as it was written. 0.1 has none, so the drive's
    // side of the comparison shows 0.10000000149011612.
    const QString rs = fileWith("rs.json", "128: 0.1,", "128: 0.25,");
    const CliRun differs = cli({"params", "diff", rs});
    // diff follows the habit of the Unix tool: 0 for no difference, 1 for some, 2 for a file it
    // cannot use.
    EXPECT_EQ(differs.exitCode, 1) << differs.err;
    EXPECT_EQ(differs.out,
              "128  RS                              drive 0.10000000149011612, file 0.25\n");
    const CliRun json = cli({"--json", "params", "diff", rs});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_FALSE(o["same"].toBool()) << json.out;
    ASSERT_EQ(o["differences"].toArray().size(), 1) << json.out;
    EXPECT_EQ(o["differences"].toArray()[0].toObject()["name"].toString(), "RS");
    EXPECT_EQ(o["differences"].toArray()[0].toObject()["file"].toDouble(), 0.25);

    // load prints the old and the new value of what it changes, then a summary. The diff that
    // follows asks the drive again, so success does not rest on load's own word.
    const CliRun load = cli({"params", "load", rs});
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(load.out,
              "128  RS                              0.10000000149011612 -> 0.25\n"
              "parameters of " +
                  rs.toStdString() + " written, read back and confirmed (1 changed)\n");
    const CliRun after = cli({"params", "diff", rs});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;

    // A value the file may hold but its meaning forbids (no pole pairs): the file is refused before
    // anything of it is sent, and nothing changes.
    const CliRun zero = cli({"params", "load", fileWith("zero.json", "{0: 21,", "{0: 0,")});
    EXPECT_EQ(zero.exitCode, 2) << zero.err;
    EXPECT_NE(zero.err.find("PolePairNum must be above zero"), std::string::npos) << zero.err;
    // rs.json is used once more as the reference: the drive must still hold its RS of 0.25 and its
    // 21 pole pairs, which would not be so if part of the refused file had been written.
    EXPECT_EQ(cli({"params", "diff", rs}).exitCode, 0);
    const std::string log = stopDrive();
    // The load of rs.json is the one write in this test. It changed a single value, yet the drive
    // stored 44 items, so a load sends the whole set.
    EXPECT_NE(log.find("stored 44 configuration items"), std::string::npos) << log;
    // The refused file never reached the drive, so it had nothing to refuse.
    EXPECT_EQ(log.find("configuration key 0: "), std::string::npos) << log;
}

// Runs the commands in an order the drive can follow: start, then the three ramps, then stop, and
// last an acknowledgement at rest. The program's output shows that each was accepted, the drive's
// log what arrived.
TEST_F(CliProgram, MotorCommandsAndRampsReachTheDriveInItsUnits) {
    startDrive();
    const std::vector<std::pair<QStringList, std::string>> steps{
        {{"start"}, "started\n"},
        {{"ramp", "speed", "100", "200"}, "ramp accepted\n"},
        {{"ramp", "torque", "0.5", "200"}, "ramp accepted\n"},
        {{"ramp", "position", "1.0", "300"}, "ramp accepted\n"},
        {{"stop"}, "stopped\n"},
        {{"ack"}, "fault acknowledged\n"},
    };
    for (const auto& [args, expected] : steps) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_EQ(run.out, expected) << args.join(' ').toStdString();
    }
    const std::string log = stopDrive();
    EXPECT_NE(log.find("start motor: status 0"), std::string::npos) << log;
    // 100 rpm at the output shaft is 600 rpm of the motor behind the gear of 6.
    EXPECT_NE(log.find("speed ramp to 600 rpm in 200 ms"), std::string::npos) << log;
    // For torque and position just the kind of ramp is looked for. Their values in the drive's
    // units are left open, unlike the speed above.
    EXPECT_NE(log.find("torque ramp to "), std::string::npos) << log;
    EXPECT_NE(log.find("position ramp to "), std::string::npos) << log;
    EXPECT_NE(log.find("stop motor: status 0"), std::string::npos) << log;
}

// Records twice: once with the default signals and the motor started by the command, once with
// chosen signals and the motor left at rest. The second recording shows that the data log does not
// need a running motor.
TEST_F(CliProgram, RecordWritesTheHeaderAndOneRowPerRecord) {
    startDrive();
    const fs::path file = _home / "run.csv";
    const CliRun run = cli(
        {"record", "--seconds", "0.5", "--out", QString::fromStdString(file.string()), "--start"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = readFile(file);
    // Guards the next line, where size() - 2 would wrap round for a shorter text.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const auto lines = splitLines(text);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], "IA,IB,IQ,IQRef,ID,IDRef,EElAngle,ESpeed,Position");
    std::size_t withPosition = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t fields = countFields(lines[i]);
        // Position arrives more rarely than the other signals, and a row without it has no
        // trailing comma. Such a row has 7 commas and counts 8 fields, a row with it has 8 commas
        // and counts 9.
        ASSERT_TRUE(fields == 8 || fields == 9) << lines[i];
        withPosition += fields == 9;
    }
    // One row in 16 carries the position. With 1600 data rows that is 100, and two either way are
    // allowed because a recording can begin and end anywhere within a group of 16.
    EXPECT_NEAR(static_cast<double>(withPosition), (lines.size() - 1) / 16.0, 2.0);
    // The number reported is that of data rows, so the header is taken off.
    EXPECT_EQ(run.out,
              std::to_string(lines.size() - 1) + " rows written to " + file.string() + "\n");
    // The motor ran for the recording and was stopped after it.
    const std::string log = stopDrive();
    EXPECT_NE(log.find("start motor: status 0"), std::string::npos) << log;
    EXPECT_NE(log.find("stop motor: status 0"), std::string::npos) << log;

    startDrive();
    const fs::path two = _home / "two.csv";
    const CliRun chosen = cli({"record", "--seconds", "0.3", "--out",
                               QString::fromStdString(two.string()), "--signals", "ESpeed,IA"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    const auto twoLines = splitLines(readFile(two));
    ASSERT_GT(twoLines.size(), 10u);
    // The columns follow the order asked for: ESpeed comes first here, although IA leads in the
    // default header.
    EXPECT_EQ(twoLines[0], "ESpeed,IA");
    EXPECT_EQ(countFields(twoLines[1]), 2u);
}

// Covers a step that settles, one whose hold is too short, one beyond the speed limit and one with
// the motor at rest. The four end with different statuses or messages, and the last needs the
// motor stopped, so the order of the parts matters.
TEST_F(CliProgram, StepPrintsItsNumbersKeepsTheRecordingAndSaysWhenItDidNotSettle) {
    // The drive's loops answer as second-order systems: the speed loop of 20 Hz, damping 0.6
    // and 2 ms of dead time overshoots by exp(-pi 0.6 / 0.8) = 9.48 %.
    startDrive({"--plant"});
    // step does not start the motor itself, as the last case shows, so it has to run before the
    // first step.
    ASSERT_EQ(cli({"start"}).exitCode, 0);
    const fs::path file = _home / "step.csv";
    // Here --json follows the command where other tests put it in front. The program takes it in
    // either place.
    const CliRun run = cli({"step", "speed", "300", "--hold", "500", "--json", "--out",
                            QString::fromStdString(file.string())},
                           3.0);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const QJsonObject numbers =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_TRUE(numbers["ok"].toBool()) << run.out;
    EXPECT_EQ(numbers["verdict"].toString(), "settled") << run.out;
    EXPECT_EQ(numbers["loop"].toString(), "speed");
    EXPECT_NEAR(numbers["overshootPercent"].toDouble(), 9.48, 0.3) << run.out;
    EXPECT_NEAR(numbers["sampleRateHz"].toDouble(), 2000.0, 20.0) << run.out;
    EXPECT_EQ(numbers["file"].toString().toStdString(), file.string());
    // The recording: the CSV with its header, the events beside it, and the numbers.
    const auto lines = splitLines(readFile(file));
    // At 2000 samples a second the hold of 500 ms alone gives 1000 rows, and the header makes 1001
    // lines. A recording that ended before the hold did would fall short.
    ASSERT_GT(lines.size(), 1000u);
    EXPECT_EQ(lines[0], "ESpeed,IQ");
    // The files beside the recording take its name with another ending: step.csv gives
    // step.events.csv for the events and step.step.json for the numbers.
    const std::string events = readFile(_home / "step.events.csv");
    EXPECT_NE(events.find(",step,\"speed 0.0 -> 300.0 rpm, hold 500 ms\""), std::string::npos)
        << events;
    EXPECT_NE(readFile(_home / "step.step.json").find("\"verdict\": \"settled\""),
              std::string::npos);

    // A hold shorter than the loop takes to settle: the numbers it has, and exit status 4.
    const CliRun brief = cli({"step", "speed", "100", "--hold", "30", "--out",
                              QString::fromStdString((_home / "brief.csv").string())},
                             3.0);
    // Status 4 sets this apart from a refusal or a lost link: the step was carried out and
    // recorded, but its result is not the one hoped for.
    EXPECT_EQ(brief.exitCode, 4) << brief.err << brief.out;
    EXPECT_NE(brief.out.find("step speed 0.0 -> 100.0 rpm, hold 30 ms: did not settle"),
              std::string::npos)
        << brief.out;
    // A dash stands where no settling time could be found, so an unsettled response is not shown
    // with a number that looks measured.
    EXPECT_NE(brief.out.find("  settling time       -\n"), std::string::npos) << brief.out;
    EXPECT_NE(brief.err.find("the response did not settle"), std::string::npos) << brief.err;

    // Beyond the drive's maximum speed (750 rpm at the output shaft): nothing is sent.
    const CliRun fast = cli({"step", "speed", "800", "--hold", "100"}, 3.0);
    // The limit of 750 rpm follows from the drive's 4500 rpm for the motor and its gear of 6. The
    // target of 800 rpm would ask for 4800 rpm of the motor.
    EXPECT_EQ(fast.exitCode, 2) << fast.err;
    EXPECT_NE(fast.err.find("beyond the drive's limit (800.0 rpm, limit 750.0 rpm)"),
              std::string::npos)
        << fast.err;

    // With the motor at rest there is no loop to step.
    ASSERT_EQ(cli({"stop"}).exitCode, 0);
    const CliRun rest = cli({"step", "torque", "0.5", "--hold", "100"}, 3.0);
    // Status 1, not 2: the command line is in order, and it is the state of the drive that rules
    // the step out.
    EXPECT_EQ(rest.exitCode, 1) << rest.err;
    EXPECT_NE(rest.err.find("A step needs the motor running"), std::string::npos) << rest.err;
}

// Interrupts a recording that started the motor. What counts is what is left behind: a motor that
// was told to stop and a file without a torn row.
TEST_F(CliProgram, CtrlCStopsTheMotorItStartedAndLeavesWholeRows) {
    startDrive();
    const fs::path file = _home / "interrupted.csv";
    QProcess program;
    program.setProcessEnvironment(_env);
    // cli() waits for the program to end, which is of no use here because the signal has to arrive
    // in the middle. The process is therefore started by hand with the same link options.
    program.start(ROVANTA_CLI_PROGRAM,
                  linkArgs(2.0) + QStringList{"record", "--seconds", "30", "--out",
                                              QString::fromStdString(file.string()), "--start"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Once rows arrive, the motor runs.
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The header alone is far below 4000 bytes, so at this size data rows have been written.
    // Recordings of 30 seconds leave ample time to see it.
    while (std::chrono::steady_clock::now() < until &&
           (!fs::exists(file) || fs::file_size(file) < 4000)) {
        // Serves as a pause of 50 ms that ends early if the program does, and lets QProcess notice
        // that end.
        program.waitForFinished(50);
    }
    // Must hold before the signal is sent. For a process that has ended processId() is 0, and kill
    // with 0 would signal the test program's own process group.
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    // 130 is the shell convention for an end by SIGINT, 128 + 2. It is read as a normal exit code,
    // as the program handles the signal and ends by itself.
    EXPECT_EQ(program.exitCode(), 130);
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("interrupted; stopping the motor"), std::string::npos) << err;
    const std::string text = readFile(file);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The header passes this check too, as it names nine columns.
    for (const std::string& line : splitLines(text)) {
        const std::size_t fields = countFields(line);
        ASSERT_TRUE(fields == 8 || fields == 9) << line;
    }
    const std::string log = stopDrive();
    EXPECT_NE(log.find("stop motor: status 0"), std::string::npos) << log;
}

// The image as a HEX file written by objcopy, or nothing when objcopy is missing or fails.
std::optional<fs::path> objcopyHex(const std::string& image, const fs::path& dir) {
    // system() gives 0 when the command succeeded. On a machine without the tool the callers skip
    // their test, so a missing tool is not reported as a failure of the program.
    if (std::system("command -v objcopy >/dev/null 2>&1") != 0)
        return std::nullopt;
    // objcopy reads the plain bytes from the first file as if they began at address 0 and shifts
    // them to 0x08000000. In the tests byte 0 of the image is then found at offset 0 of the
    // drive's flash file.
    const fs::path bin = dir / "firmware.bin";
    const fs::path hex = dir / "firmware.hex";
    // The temporary stream is closed at the end of the statement, so objcopy finds the complete
    // file.
    std::ofstream(bin, std::ios::binary) << image;
    // Both paths are made by the test from its own temporary folder.
    const std::string command = "objcopy -I binary -O ihex --change-addresses 0x08000000 '" +
                                bin.string() + "' '" + hex.string() + "'";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return hex;
}

// Follows the firmware through the whole chain: random bytes to a HEX file, through the program to
// the drive, and from the drive's flash file back to a comparison with the same bytes.
TEST_F(CliProgram, FlashWritesTheFirmwareIntoTheDrivesFlash) {
    // The seed is fixed, and the standard defines the sequence of this generator, so a failure can
    // be repeated with the same image.
    std::mt19937 random(20261215);
    std::string image(5000, '\0');
    for (char& b : image) b = static_cast<char>(random());
    const auto hex = objcopyHex(image, _home);
    if (!hex)
        GTEST_SKIP() << "objcopy is not available";
    const fs::path flash = _home / "flash.bin";
    startDrive({"--flash-image", QString::fromStdString(flash.string())});

    const CliRun run = cli({"flash", QString::fromStdString(hex->string())}, 3.0);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "firmware updated\n");
    // Standard error is no terminal here: one line per message.
    EXPECT_NE(run.err.find("rovanta-cli: Connecting to the board...\n"), std::string::npos)
        << run.err;
    // Each progress message must end in a line break here, since off a terminal there is no line
    // to overwrite.
    EXPECT_NE(run.err.find("100.00% written\n"), std::string::npos) << run.err;

    // The drive writes its flash file when it is terminated, so it has to be stopped before the
    // file is read.
    stopDrive();
    const std::string written = readFile(flash);
    ASSERT_GE(written.size(), image.size());
    // Only the first 5000 bytes are compared, because the flash file may be longer than the image.
    // The size check above makes sure that they are there.
    EXPECT_TRUE(written.compare(0, image.size(), image) == 0);
    // The rest of the erased pages stays erased.
    EXPECT_EQ(static_cast<unsigned char>(written[image.size()]), 0xFF);
}

TEST_F(CliProgram, FastVerifiedFlashLandsTheSameFlashAsThePlainOneAndRestartsTheDrive) {
    std::mt19937 random(7);
    std::string image(5000, '\0');
    for (char& b : image) b = static_cast<char>(random());
    const auto hex = objcopyHex(image, _home);
    if (!hex)
        GTEST_SKIP() << "objcopy is not available";
    std::vector<std::string> flashes;
    // The plain way runs first and serves as the reference for the fast one. Both start from a new
    // drive and write the same HEX file.
    for (const QStringList& options : {QStringList{}, QStringList{"--fast", "--verify"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const fs::path flash = _home / "flash.bin";
        startDrive({"--flash-image", QString::fromStdString(flash.string())});
        const CliRun run = cli(QStringList{"flash"} + options + QStringList{hex->c_str()}, 3.0);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out,
                  options.isEmpty() ? "firmware updated\n" : "firmware updated and verified\n");
        const std::string log = stopDrive();
        EXPECT_NE(log.find("firmware restarts"), std::string::npos) << log;
        flashes.push_back(readFile(flash));
        // Without this the second round could read the file of the first and find the two equal
        // for that reason.
        fs::remove(flash);
    }
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_TRUE(flashes[0].compare(0, image.size(), image) == 0);
    // Compares the files in full, so the bytes behind the image have to match as well, not just
    // the firmware.
    EXPECT_TRUE(flashes[1] == flashes[0]);
}

// Two ways for the check after writing to fail: a byte that reads back wrong, and a drive that
// will not read back at all. In both, the old firmware has been erased and the new one must not be
// started.
TEST_F(CliProgram, VerifiedFlashFailsOnACorruptedByteOrARefusedReadAndNeverRestarts) {
    std::string image(5000, '\x5A');
    const auto hex = objcopyHex(image, _home);
    if (!hex)
        GTEST_SKIP() << "objcopy is not available";
    struct Case {
        QStringList drive;
        std::string message;
    };
    // The first address lies inside the image: 0x10A3 is offset 4259 of 5000 bytes. A corrupted
    // byte behind the image would not be part of the file to compare with.
    const Case cases[] = {
        {{"--flash-corrupt", "0x080010A3"},
         "rovanta-cli: The firmware on board differs from the file at address 0x080010A3\n"},
        {{"--bootloader-refuse-read"},
         "rovanta-cli: The board refused to read back its memory at address 0x08000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive.join(' ').toStdString());
        startDrive(c.drive);
        const CliRun run = cli({"flash", "--verify", "--fast", hex->c_str()}, 3.0);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The line that reports success goes to standard output, so an empty output shows that no
        // success was claimed.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the firmware update failed"), std::string::npos) << run.err;
        const std::string log = stopDrive();
        // The erase proves that the update had got as far as the flash. The missing restart then
        // comes from the failed check and not from an update that never began.
        EXPECT_NE(log.find("bootloader erased"), std::string::npos) << log;
        EXPECT_EQ(log.find("firmware restarts"), std::string::npos) << log;
    }
}

// A drive that answers but declines gives status 1, which keeps it apart from status 3 for a drive
// that does not answer.
TEST_F(CliProgram, CommandsTheDriveRefusesExitWithOne) {
    // Start answered with status 1, user commands (the parameters) with status 5.
    startDrive({"--status", "24:1", "--status", "256:5"});
    const CliRun start = cli({"start"}, 1.5);
    EXPECT_EQ(start.exitCode, 1) << start.err;
    EXPECT_NE(start.err.find("the drive refused the start command (status 1)"), std::string::npos)
        << start.err;
    EXPECT_EQ(start.out, "");

    const CliRun params = cli({"params", "get"}, 1.5);
    EXPECT_EQ(params.exitCode, 1) << params.err;
    // For the parameters the message carries the drive's own wording, where the start command
    // reports the bare status number.
    EXPECT_NE(params.err.find("the drive said: Register data not recognized!"), std::string::npos)
        << params.err;
}

// The first drive is silent from the beginning, the second falls silent after three seconds. The
// statuses differ: 3 when no link came about, 1 when a link that had worked went quiet.
TEST_F(CliProgram, ADriveThatStopsAnsweringEndsTheCommandWithinTheTimeout) {
    startDrive({"--silent-after", "0"});
    const auto begin = std::chrono::steady_clock::now();
    const CliRun status = cli({"status"}, 1.0);
    EXPECT_EQ(status.exitCode, 3) << status.err;
    EXPECT_NE(status.err.find("no link to the drive within 1.0 s"), std::string::npos)
        << status.err;
    // The bound is wide compared with the time-out of 1 second. It leaves room for starting and
    // ending the process and still catches a wait that ignores the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 8s);
    stopDrive();

    // Silent in the middle of a recording: the rows so far stay, the command fails. The link must
    // come up before the drive falls silent, so the time-out leaves room for a loaded machine.
    startDrive({"--silent-after", "3"});
    const fs::path file = _home / "cut.csv";
    // The 20 seconds asked for reach far beyond the drive's three, so the recording cannot finish
    // in the ordinary way.
    const CliRun record =
        cli({"record", "--seconds", "20", "--out", QString::fromStdString(file.string())}, 2.0);
    EXPECT_EQ(record.exitCode, 1) << record.err;
    EXPECT_NE(record.err.find("the drive sent no data log for 2.0 s"), std::string::npos)
        << record.err;
    const std::string text = readFile(file);
    EXPECT_GT(splitLines(text).size(), 10u);
    // Ending on a full row must also hold when the recording fails, since the rows written until
    // then are kept for use.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(CliProgram, BadUsageExitsWithTwoBeforeAnythingIsSent) {
    // The drive is started although nothing should reach it: its log is what the last check
    // searches.
    startDrive();
    const fs::path bad = _home / "bad.hex";
    // The record's bytes add up to 0x10 + 16 × 0xFF = 0x1000. The checksum that fits is therefore
    // 00, and the line ends in 01.
    std::ofstream(bad) << ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n";  // checksum wrong
    const std::string badHex = bad.string();
    // Each case breaks one rule and names a piece of the message that must explain it. Numbers lie
    // just past a limit of their type: 70000 does not fit 16 bits, which end at 65535, and 1e40 is
    // above the largest 32-bit real. The empty list leaves the link options without a command.
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{}, "no command given"},
        {{"spin"}, "unknown command spin"},
        {{"params", "set", "PoleCount=3"}, "unknown parameter PoleCount"},
        {{"params", "set", "PolePairNum=many"}, "parameter PolePairNum takes a 32-bit integer"},
        {{"params", "set", "RS=1e40"}, "parameter RS takes a real number"},
        {{"ramp", "speed", "fast", "100"}, "ramp target 'fast' is not a number"},
        {{"ramp", "torque", "1", "70000"}, "from 0 to 65535"},
        {{"record", "--seconds", "1"}, "record needs --out FILE"},
        {{"record", "--seconds", "0", "--out", "x.csv"}, "option --seconds"},
        {{"record", "--seconds", "1", "--out", "x.csv", "--signals", "IA,Torque"},
         "unknown signal 'Torque'"},
        {{"record", "--seconds", "1", "--out", "no/such/folder/x.csv"}, "does not exist"},
        {{"step", "speed", "100"}, "step needs --hold MS"},
        {{"step", "spin", "100", "--hold", "100"}, "step takes speed, torque or position"},
        {{"step", "speed", "fast", "--hold", "100"}, "step target 'fast' is not a number"},
        {{"step", "speed", "100", "--hold", "0"}, "option --hold"},
        {{"step", "speed", "100", "--hold", "100", "--out", "no/such/folder/x.csv"},
         "does not exist"},
        {{"flash", "missing.hex"}, "cannot read the firmware file missing.hex"},
        {{"flash", QString::fromStdString(badHex)}, "the firmware file " + badHex},
        {{"status", "--fast"}, "options --verify and --fast belong to flash"},
        {{"--timeout", "0", "status"}, "option --timeout"},
        {{"--drive-port", "70000", "status"}, "--drive-port"},
        {{"--log-level", "loud", "status"}, "option --log-level"},
        {{"status", "--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const auto& [args, message] : cases) {
        const CliRun run = cli(args, 1.0);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos)
            << args.join(' ').toStdString() << ": " << run.err;
    }
    // Not one datagram reached the drive.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();
}

// A named pipe or a device named as a file is refused before it is opened, saying what it is:
// opened, a pipe would hold the program until a writer came, /dev/zero would be read until the
// memory ran out. Each run is bounded, so a regression fails here rather than hangs.
TEST_F(CliProgram, PipesAndDevicesAreRefusedSayingWhatTheyAreWithoutWaiting) {
    startDrive();
    const fs::path fifo = _home / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The same path in the two string types in use: this one for the command lines, the other for
    // the expected messages.
    const QString pipe = QString::fromStdString(fifo.string());
    const std::string name = fifo.string();
    // Covers reading and writing alike. /dev/zero would supply data without end, /dev/null would
    // swallow a recording without a word, and a pipe would wait for its other side.
    const std::vector<std::pair<QStringList, std::string>> cases{
        {{"params", "load", pipe},
         "the parameters file " + name + ": cannot read the file (a named pipe)"},
        {{"params", "diff", pipe},
         "the parameters file " + name + ": cannot read the file (a named pipe)"},
        {{"params", "load", "/dev/zero"}, "cannot read the file (a device)"},
        {{"record", "--seconds", "1", "--out", pipe}, name + " is a named pipe"},
        {{"record", "--seconds", "1", "--out", "/dev/null"}, "/dev/null is a device"},
        {{"params", "export", pipe}, name + " is a named pipe"},
        {{"flash", pipe}, "cannot read the firmware file " + name + " (a named pipe)"},
        {{"flash", "/dev/zero"}, "cannot read the firmware file /dev/zero (a device)"},
    };
    for (const auto& [args, message] : cases) {
        // A limit of ten seconds in place of the usual twenty, as these commands have nothing to
        // wait for.
        const CliRun run = cli(args, 1.0, 10s);
        ASSERT_TRUE(run.finished) << args.join(' ').toStdString() << " still waits";
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos)
            << args.join(' ').toStdString() << ": " << run.err;
    }
    // Has to come before the two recordings below, which do talk to the drive.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();
    // A new file at the output path is fine, and so is a regular file there already.
    std::ofstream(_home / "old.csv") << "old\r\n";
    for (const char* out : {"new.csv", "old.csv"}) {
        const CliRun run = cli({"record", "--seconds", "0.3", "--out", out}, 2.0);
        EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
        // The text must begin with the new header, so the old content of old.csv was replaced and
        // not added to.
        EXPECT_EQ(readFile(_home / out).rfind("IA,", 0), 0u) << out;
    }

#ifdef ROVANTA_WORKBENCH_PROGRAM
    // The workbench's --open refuses the pipe and ends, rather than showing a viewer that waits.
    QProcess workbench;
    // A copy is changed, so the offscreen setting stays with the workbench. With it Qt needs no
    // display, which a build machine may not have.
    QProcessEnvironment env = _env;
    env.insert("QT_QPA_PLATFORM", "offscreen");
    workbench.setProcessEnvironment(env);
    workbench.start(ROVANTA_WORKBENCH_PROGRAM, {"--open", pipe});
    ASSERT_TRUE(workbench.waitForStarted(10000));
    const bool ended = workbench.waitForFinished(20000);
    if (!ended) {
        workbench.kill();
        workbench.waitForFinished(5000);
    }
    const std::string err = workbench.readAllStandardError().toStdString();
    EXPECT_TRUE(ended) << "rovanta --open on a pipe still waits";
    // The workbench reports this with status 1, where the command line program uses 2 for the same
    // refusal.
    EXPECT_EQ(workbench.exitCode(), 1) << err;
    EXPECT_NE(err.find("rovanta: " + name + ": cannot read: a named pipe"), std::string::npos)
        << err;
#endif
}

// The ports depend on the machine, and there may be none. The test therefore compares the two
// forms with each other and names no port.
TEST_F(CliProgram, PortsListsTheSerialPortsWithoutTouchingTheLink) {
    startDrive();
    const CliRun text = cli({"ports"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    const CliRun json = cli({"--json", "ports"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    // With no ports present the result must still be an empty array, so that a reader of the JSON
    // needs no special case.
    EXPECT_TRUE(doc.isArray());
    // One line per port, the same ports either way.
    EXPECT_EQ(static_cast<qsizetype>(std::count(text.out.begin(), text.out.end(), '\n')),
              doc.array().size());
    // The link options were passed as in any other run, so the address of a drive alone must not
    // make this command open a link.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();
}

// Needs no drive, since help and version are answered from the program alone. The words are
// searched as plain parts of the text, which leaves the layout and the descriptions free to
// change.
TEST_F(CliProgram, HelpDocumentsEveryCommandAndOption) {
    const CliRun help = cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    for (const char* word : {"ports",        "status",
                             "params get",   "params set",
                             "params reset", "params export",
                             "start",        "stop",
                             "ack",          "ramp speed",
                             "ramp torque",  "ramp position",
                             "record",       "--seconds",
                             "--out",        "--signals",
                             "flash",        "--drive-address",
                             "--drive-port", "--local-port",
                             "--serial",     "--timeout",
                             "--log-level",  "--json",
                             "--help",       "--version",
                             "Exit status",  "step speed|torque|position TARGET --hold MS",
                             "--hold"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    for (const char* word : {"flash [--verify] [--fast] FILE.hex", "--verify", "--fast"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the beginning is fixed, so that a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("rovanta-cli ", 0), 0u);
}

// Datagrams that reach this side's UDP port within `window`, with no program listening on it: a
// drive that streams its data log on after a command ended sends about 125 a second.
int datagramsAt(int localPort, std::chrono::milliseconds window) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(localPort));
    // The bind succeeds once the program that used this port has ended and closed its socket, so
    // this is to be called after waiting for it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Not 0: callers expect exactly 0 datagrams, and a port that could not be opened must fail
        // that check and not pass as silence.
        return -1;
    }
    // 50000 microseconds. Without a limit recv would wait without end on a silent port, which is
    // the outcome hoped for. With it the loop looks at the clock again, and the window is passed
    // by about 50 ms at most.
    timeval wait{0, 50000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    int count = 0;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + window;
    while (std::chrono::steady_clock::now() < until) {
        // A receive that timed out gives -1 and is not counted, so the loop goes on to its next
        // look at the clock.
        if (::recv(fd, buffer, sizeof buffer, 0) > 0)
            ++count;
    }
    ::close(fd);
    return count;
}

// Checks from outside that a recording switches the drive's data log off, both after its normal
// end and after Ctrl-C. The drive keeps running throughout, so it would go on sending if nobody
// had told it to stop.
TEST_F(CliProgram, RecordLeavesTheDataLogStoppedWhenItEndsOrIsInterrupted) {
    startDrive();
    const fs::path file = _home / "run.csv";
    // The part both runs share. The length is added for each: one second to end by itself, thirty
    // to be interrupted.
    const QStringList record{"record", "--out", QString::fromStdString(file.string())};

    const CliRun done = cli(record + QStringList{"--seconds", "1"}, 2.0);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // A stream left running would bring about 75 datagrams in this window, at 125 a second for 0.6
    // s, so a zero here is no matter of chance.
    EXPECT_EQ(datagramsAt(_localPort, 600ms), 0);

    // The loop below waits for the file to reach 4000 bytes. The first run's file would satisfy it
    // at once, before the second run has recorded anything.
    fs::remove(file);
    QProcess program;
    program.setProcessEnvironment(_env);
    program.start(ROVANTA_CLI_PROGRAM, linkArgs(2.0) + record + QStringList{"--seconds", "30"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until &&
           (!fs::exists(file) || fs::file_size(file) < 4000)) {
        program.waitForFinished(50);
    }
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 130) << program.readAllStandardError().toStdString();
    EXPECT_EQ(datagramsAt(_localPort, 600ms), 0);
}

// Goes through an update that is broken off and then repeated. In between the drive has no
// firmware, so the status command fails, and the second flash has to find the drive in its
// bootloader.
TEST_F(CliProgram, FlashInterruptedAfterTheEraseIsRecoveredByTheSameFlash) {
    std::mt19937 random(31);
    // At 16 KiB the image is larger than in the other flash tests. Writing it takes longer, which
    // gives the loop below time to see the erase while the program is still at work.
    std::string image(16 * 1024, '\0');
    for (char& b : image) b = static_cast<char>(random());
    const auto hex = objcopyHex(image, _home);
    if (!hex)
        GTEST_SKIP() << "objcopy is not available";
    const fs::path flash = _home / "flash.bin";
    startDrive({"--flash-image", QString::fromStdString(flash.string())});

    // Ctrl-C once the drive has erased its flash.
    QProcess program;
    program.setProcessEnvironment(_env);
    program.start(ROVANTA_CLI_PROGRAM, linkArgs(3.0) + QStringList{"flash", hex->c_str()});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until &&
           driveLog().find("bootloader erased") == std::string::npos) {
        // Takes in the drive's output, which would not arrive by itself without an event loop. It
        // also paces the loop at up to 20 ms a round.
        _drive->waitForReadyRead(20);
    }
    // The program must still be writing. Had it finished, there would be no interruption to
    // recover from, and processId() would no longer name it.
    ASSERT_EQ(program.state(), QProcess::Running) << driveLog();
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 130);
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_NE(err.find("rovanta-cli: interrupted; the drive waits in its bootloader with its flash "
                       "erased or partly written: run the same flash command again to recover it"),
              std::string::npos)
        << err;

    // Stranded: its firmware is gone, nothing answers the link.
    const CliRun stranded = cli({"status"}, 1.0);
    // Status 3 is what any absent drive gives. The running process of the virtual drive is no
    // help, as its bootloader does not answer the link.
    EXPECT_EQ(stranded.exitCode, 3) << stranded.err;

    // The same HEX file as before, now with --fast, so recovery works with that option too.
    const CliRun again = cli({"flash", "--fast", hex->c_str()}, 3.0);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "firmware updated\n");
    EXPECT_NE(again.err.find("looking for a drive that waits in its bootloader"), std::string::npos)
        << again.err;
    // The firmware has restarted and answers the link again. The time-out is longer than above to
    // leave it time to come up.
    const CliRun back = cli({"status"}, 3.0);
    EXPECT_EQ(back.exitCode, 0) << back.err;

    const std::string log = stopDrive();
    EXPECT_NE(log.find("firmware restarts"), std::string::npos) << log;
    const std::string written = readFile(flash);
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(written.compare(0, image.size(), image) == 0);
}

// The address of the image is checked against the drive's flash from the file alone, so a wrong
// file costs the drive neither its firmware nor a restart.
TEST_F(CliProgram, FlashOfAnImageOutsideTheFlashIsRefusedBeforeTheDriveIsTouched) {
    startDrive();
    const fs::path bin = _home / "ram.bin";
    const fs::path hex = _home / "ram.hex";
    // The bytes themselves are plain filling: what gets this image refused is the address it is
    // given next.
    std::ofstream(bin, std::ios::binary) << std::string(600, '\x11');
    // objcopyHex fixes the address at 0x08000000, so this test runs the tool itself to place the
    // image elsewhere.
    const std::string command = "objcopy -I binary -O ihex --change-addresses 0x20000000 '" +
                                bin.string() + "' '" + hex.string() + "'";
    if (std::system("command -v objcopy >/dev/null 2>&1") != 0 || std::system(command.c_str()) != 0)
        GTEST_SKIP() << "objcopy is not available";
    const CliRun run = cli({"flash", QString::fromStdString(hex.string())});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("the image starts at 0x20000000, outside the drive's flash"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();
}

// New firmware that starts from the default parameters: --keep-params brings the drive's own back
// from the backup read before the update, and confirms each by reading it back.
TEST_F(CliProgram, FlashKeepsTheParametersNewFirmwareResetsAndSaysWhichItCouldNotConfirm) {
    std::mt19937 random(44);
    std::string image(3000, '\0');
    for (char& b : image) b = static_cast<char>(random());
    const auto hex = objcopyHex(image, _home);
    if (!hex)
        GTEST_SKIP() << "objcopy is not available";
    // Three values that differ from the defaults the new firmware will start with: 14 for
    // PolePairNum instead of 21, 0.25 for RS instead of 0.1, and 7 for CanBaudrate instead of 5.
    // They are what the messages below must list.
    const QStringList configured{
        "--defaults-after-flash", "--param", "0=14", "--param", "128=0.25", "--param", "24=7"};
    const fs::path backups = _home / "Documents" / "Rovanta" / "parameters";

    startDrive(configured);
    const CliRun kept = cli({"flash", "--fast", "--keep-params", hex->c_str()}, 3.0);
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.out, "firmware updated\n");
    // Just the beginning of the file's name is expected, since the rest is chosen by the program
    // on each run.
    EXPECT_NE(kept.err.find("parameters saved to " + (backups / "backup").string()),
              std::string::npos)
        << kept.err;
    // The differences are listed by id, 0, 24, 128, and not in the order in which the drive was
    // given them. Each shows the value now in the drive first and the one from the backup in
    // brackets.
    EXPECT_NE(kept.err.find("3 parameters differ from the backup after the update: PolePairNum 21 "
                            "(backup 14), CanBaudrate 5 (backup 7), RS 0.10000000149011612 "
                            "(backup 0.25)"),
              std::string::npos)
        << kept.err;
    // All 44 values are restored and confirmed, though three had changed, so the result does not
    // depend on the comparison made before.
    EXPECT_NE(kept.err.find("all 44 parameters of the backup restored and confirmed"),
              std::string::npos)
        << kept.err;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(backups)) files.push_back(e.path());
    // Checked before the next flashes, which may add backups of their own. The one file is then
    // certain to be the one made from the first drive's values.
    ASSERT_EQ(files.size(), 1u);
    // The drive holds the backup's values again.
    const CliRun same = cli({"params", "diff", QString::fromStdString(files[0].string())});
    // Compares the drive with the backup file through a command of its own, which does not rely on
    // what flash reported.
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_NE(stopDrive().find("new firmware starts from the default configuration"),
              std::string::npos);

    // A drive whose new firmware refuses to read its configuration back once written.
    startDrive(configured + QStringList{"--read-after-write", "refuse"});
    const CliRun refused = cli({"flash", "--fast", "--keep-params", hex->c_str()}, 3.0);
    // The update itself succeeded, and standard output says so. The status is still 1, because the
    // parameters asked for could not be confirmed, and a script must be able to notice that.
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "firmware updated\n");
    EXPECT_NE(refused.err.find("were not all restored: 44 not read back (PolePairNum, "
                               "NominalCurrent, "),
              std::string::npos)
        << refused.err;
    // The next drive listens on the same port, so this one has to be gone first.
    stopDrive();

    // Without --keep-params the difference is told, with the command that restores it.
    startDrive(configured);
    const CliRun told = cli({"flash", "--fast", hex->c_str()}, 3.0);
    // Status 0, as nothing was asked for beyond the update. The changed parameters are reported as
    // a notice, and the user decides what to do about them.
    EXPECT_EQ(told.exitCode, 0) << told.err;
    EXPECT_NE(told.err.find("3 parameters differ from the backup after the update"),
              std::string::npos)
        << told.err;
    EXPECT_NE(told.err.find("rovanta-cli params load " + (backups / "backup").string()),
              std::string::npos)
        << told.err;
    // The word must not appear at all, so the notice cannot be read as if the values had been put
    // back.
    EXPECT_EQ(told.err.find("restored"), std::string::npos) << told.err;
}

// A named port that is missing ends the command. Falling back to UDP would reach whatever drive
// answers there, and not the one the user named.
TEST_F(CliProgram, ANamedSerialPortThatIsNotPresentIsRefusedNamingThePortsPresent) {
    startDrive();
    const CliRun run = cli({"--serial", "/dev/ttyNOPE", "status"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("rovanta-cli: serial port /dev/ttyNOPE is not present; "),
              std::string::npos)
        << run.err;
    // Which of the two messages comes depends on the machine the test runs on, so either is
    // accepted.
    EXPECT_TRUE(run.err.find("ports present:") != std::string::npos ||
                run.err.find("no serial ports are present") != std::string::npos)
        << run.err;
    // Not the drive's access point instead.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();
}

// Runs each kind of failure as text and as JSON. The message goes to standard error in both forms,
// and under --json the output also carries it as an object, so a script never has to parse an
// empty text.
TEST_F(CliProgram, FailuresNameWhatWasTriedAndAreJsonObjectsUnderJson) {
    struct Case {
        const char* name;
        QStringList drive;  // the drive's options; none started when empty
        QStringList args;
        int exitCode;
        std::string error;
    };
    // Built from this test's ports, so the message must name the addresses really used and not the
    // defaults.
    const std::string udp = "over UDP to 127.0.0.1:" + std::to_string(_drivePort) +
                            " from local port " + std::to_string(_localPort);
    const Case cases[] = {
        {"no drive", {}, {"status"}, 3, "no link to the drive within 1.0 s (" + udp + ")"},
        {"no drive, flash",
         {},
         {"flash", "fw.hex"},
         3,
         "no link to the drive within 1.0 s (" + udp + "); no bootloader answered"},
        {"usage", {}, {"spin"}, 2, "unknown command spin"},
        {"serial port",
         {},
         {"--serial", "/dev/ttyNOPE", "status"},
         2,
         "serial port /dev/ttyNOPE is not present"},
        {"refused", {"--status", "32:1"}, {"stop"}, 1, "the drive refused the stop command"},
    };
    // A valid file is needed, or flash would stop at the file and not at the link. The first
    // record's bytes add up to 0x0E, which makes its checksum 0xF2, and the second record marks
    // the end.
    std::ofstream(_home / "fw.hex") << ":0400000001020304F2\n:00000001FF\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.drive.isEmpty())
            startDrive(c.drive);
        for (bool json : {false, true}) {
            const CliRun run = cli((json ? QStringList{"--json"} : QStringList{}) + c.args, 1.0);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            if (!json) {
                EXPECT_EQ(run.out, "");
                continue;
            }
            QJsonParseError error{};
            const QJsonDocument doc =
                QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
            // Compared as a value and not through toBool(), which gives false for a missing key as
            // well. Here a missing key is undefined and fails.
            EXPECT_EQ(doc.object().value("ok"), QJsonValue(false)) << run.out;
            EXPECT_NE(doc.object().value("error").toString().toStdString().find(c.error),
                      std::string::npos)
                << run.out;
        }
        // Does nothing in the cases that started no drive, and frees the port for the next case
        // that starts one.
        stopDrive();
    }
}

TEST_F(CliProgram, LogLinesOffATerminalArePlainAndEachNoticeShowsOnce) {
    startDrive();
    const CliRun run = cli({"--log-level", "info", "status"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The escape character begins the colour and cursor sequences of a terminal. Standard error is
    // a pipe here, so none may appear.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("[I] TIME: "), std::string::npos) << run.err;
    for (const std::string line : {"Successfully connected! Trying to retrieve parameters..."}) {
        std::size_t count = 0;
        // Counts by searching on from one place behind the last match. The loop ends when find
        // gives npos, so the number is that of all places where the line occurs.
        for (auto at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << line << "\n" << run.err;
    }
}

// A target that wraps round in its register would reach the drive as another one (5e9 rpm
// arrived as -750 rpm): refused, --force or not. Targets beyond the drive's own limits are refused
// naming the limit unless --force. None of the refused ones reaches the drive.
TEST_F(CliProgram, RampTargetsThatWrapOrPassTheDrivesLimitsAreRefusedBeforeSending) {
    startDrive();
    // 5000000000 rpm times the gear of 6 is 30000000000, which in 32 bits would wrap to -64771072,
    // a turn the other way. -751 rpm gives -4506 rpm of the motor, just past 4500, while -750
    // would still fit. 10 N.m over 6 × 0.091 N.m/A needs about 18.3 A of the 5 A allowed. The
    // position must lie within one turn, from 0 to 2 pi.
    const std::vector<std::pair<QStringList, std::string>> refused{
        {{"ramp", "speed", "5000000000", "100"},
         "Speed ramp: the target does not fit the drive's register (5000000000.0 rpm gives "
         "30000000000 in the drive's unit, which holds -2147483648 to 2147483647); nothing was "
         "sent"},
        {{"ramp", "speed", "5000000000", "100", "--force"}, "does not fit the drive's register"},
        {{"ramp", "torque", "-300", "100", "--force"}, "does not fit the drive's register"},
        {{"ramp", "speed", "1000000", "100"},
         "ramp speed 1000000.0 rpm at the output shaft is 6000000.0 rpm of the motor (GearRatio "
         "6), beyond the drive's maximum speed MaxSpeedRpm 4500 rpm; nothing was sent (--force "
         "sends it all the same)"},
        {{"ramp", "speed", "-751", "100"}, "beyond the drive's maximum speed MaxSpeedRpm 4500"},
        // 500 N.m needs 915.8 A, beyond the drive's 16-bit current unit (165 A) as well.
        {{"ramp", "torque", "500", "100"}, "Torque ramp: the target does not fit"},
        {{"ramp", "torque", "10", "100"},
         "ramp torque 10.0 N.m at the output shaft needs 18.315018686902555 A (GearRatio 6, "
         "TorqueConstant 0.09099999815225601 N.m/A), beyond the drive's maximum current "
         "NominalCurrent 5 A"},
        {{"ramp", "position", "10", "100"},
         "ramp position 10.0 rad lies outside the shaft's present turn, 0 to 6.283185307179586 "
         "rad"},
        {{"ramp", "position", "-0.5", "100"}, "lies outside the shaft's present turn"},
        {{"status", "--force"}, "option --force belongs to ramp"},
    };
    for (const auto& [args, message] : refused) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos)
            << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Within the register, --force sends a target beyond the limits; the drive holds its own.
    const CliRun forced = cli({"ramp", "speed", "1000", "100", "--force"});
    // 1000 rpm is 6000 rpm of the motor: beyond the 4500 rpm limit, so it needs --force, but well
    // within the register.
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out, "ramp accepted\n");
    const std::string log = stopDrive();
    EXPECT_NE(log.find("speed ramp to 6000 rpm in 100 ms"), std::string::npos) << log;
    // Counts ramps in the log and does not look for a contact, because the refusals quote the
    // drive's own gear and limits and so may have to ask it. Just the forced ramp may be there.
    std::size_t ramps = 0;
    for (std::size_t at = log.find(" ramp to "); at != std::string::npos;
         at = log.find(" ramp to ", at + 1)) {
        ++ramps;
    }
    EXPECT_EQ(ramps, 1u) << log;
}

// A drive may answer start or acknowledge with 0 and stay as it was: the command says so from the
// drive's next status and exits with 4, and says "started" or "fault acknowledged" only when the
// status shows it.
TEST_F(CliProgram, StartAndAckAreConfirmedFromTheDrivesNextStatus) {
    // Every start fails its start-up check at once and leaves the start-up fault (16) behind;
    // this drive answers an acknowledgement at rest with 0 and keeps the fault.
    startDrive({"--start-fault", "16"});
    const CliRun start = cli({"start"});
    EXPECT_EQ(start.exitCode, 4) << start.err;
    EXPECT_EQ(start.out, "");
    // The text is matched up to the fault's number. The name that follows is left open.
    EXPECT_NE(start.err.find("the drive accepted the start command, but the motor does not run: "
                             "the drive reports state 0 IDLE, fault 16 "),
              std::string::npos)
        << start.err;
    const CliRun ack = cli({"ack"});
    EXPECT_EQ(ack.exitCode, 4) << ack.err;
    EXPECT_EQ(ack.out, "");
    EXPECT_NE(ack.err.find("the drive accepted the fault acknowledgement, but the fault stays: "
                           "the drive reports state 0 IDLE, fault 16 "),
              std::string::npos)
        << ack.err;
    // The drive answered both commands with status 0, so the two failures above cannot have come
    // from its answers.
    const std::string log = stopDrive();
    EXPECT_NE(log.find("start motor: status 0"), std::string::npos) << log;
    EXPECT_NE(log.find("fault acknowledge: status 0"), std::string::npos) << log;

    // An over-current (64) for 0.2 s, then waiting for the acknowledgement, which clears it.
    startDrive({"--fault", "64@0+0.2"});
    // Read before the acknowledgement, to be sure that there is a fault to clear. Without this the
    // next command could report success for a drive that had none.
    const CliRun before = cli({"--json", "status"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const QJsonObject faulted =
        QJsonDocument::fromJson(QByteArray::fromStdString(before.out)).object();
    EXPECT_EQ(faulted["state"].toInt(), 11) << before.out;
    EXPECT_NE(faulted["fault"].toInt(), 0) << before.out;
    const CliRun cleared = cli({"ack"});
    EXPECT_EQ(cleared.exitCode, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "fault acknowledged\n");
    // The motor can be started again only if the fault is really gone, which tests the
    // acknowledgement a second way.
    const CliRun started = cli({"start"});
    EXPECT_EQ(started.exitCode, 0) << started.err;
    EXPECT_EQ(started.out, "started\n");
    EXPECT_EQ(cli({"stop"}).exitCode, 0);
}

// Values a parameter cannot mean are refused with the reason: alone before anything reaches the
// drive, and the rated voltage against the drive's own limits before anything is written.
TEST_F(CliProgram, ParameterValuesTheirMeaningForbidsAreRefusedWithTheReason) {
    startDrive();
    // In the second case CanId=3 is a good value and comes first. The whole command is refused all
    // the same, so no part of it is written before the bad value is found.
    const std::vector<std::pair<QStringList, std::string>> alone{
        {{"params", "set", "PolePairNum=0"},
         "parameter PolePairNum must be above zero (a count of pole pairs), not 0"},
        {{"params", "set", "CanId=3", "RS=-5"},
         "parameter RS must be above zero (a resistance), not -5.0"},
        {{"params", "set", "PwmFrequency=0"},
         "parameter PwmFrequency must be above zero (a frequency), not 0"},
        {{"params", "set", "LS=0"}, "parameter LS must be above zero (an inductance)"},
    };
    for (const auto& [args, message] : alone) {
        const CliRun run = cli(args, 1.0);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString() << ": " << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    // Stands before the next command, which has to read the voltage limits from the drive and so
    // does contact it.
    EXPECT_EQ(driveLog().find("host at"), std::string::npos) << driveLog();

    // The value is a valid number on its own. It fails against the limits stored in the drive, 12
    // V to 60 V.
    const CliRun rated = cli({"params", "set", "NominalBusVoltage=100"});
    EXPECT_EQ(rated.exitCode, 2) << rated.err;
    EXPECT_NE(rated.err.find("parameter NominalBusVoltage must lie within the drive's voltage "
                             "limits (UdVoltageThresholdV 12 V to OvVoltageThresholdV 60 V), not "
                             "100; nothing was written"),
              std::string::npos)
        << rated.err;
    // The same rule from the other side: here the limit moves, and the rated voltage already in
    // the drive is what no longer fits.
    const CliRun limit = cli({"params", "set", "OvVoltageThresholdV=20"});
    EXPECT_EQ(limit.exitCode, 2) << limit.err;
    // Contact with the drive is expected by now, so the check is for a write. It has to precede
    // the command below, which does write.
    EXPECT_EQ(driveLog().find("stored 44 configuration items"), std::string::npos) << driveLog();
    // The limits moved in the same command make room for it.
    const CliRun together =
        cli({"params", "set", "OvVoltageThresholdV=120", "NominalBusVoltage=100"});
    // The values are judged together: 100 V lies between the 12 V in the drive and the new 120 V,
    // though it would fail against the old limit of 60 V.
    EXPECT_EQ(together.exitCode, 0) << together.err;
    EXPECT_EQ(together.out, "OvVoltageThresholdV = 120\nNominalBusVoltage = 100\n");
}

// params export --json writes an object keyed by name; diff and load read it as they read the
// export's own form.
TEST_F(CliProgram, ParametersExportAsJsonAndDiffAndLoadReadEitherForm) {
    startDrive();
    const fs::path file = _home / "drive.json";
    const QString path = QString::fromStdString(file.string());
    // With --json the parameters go to the file as an object keyed by name, and standard output
    // carries a result object with ok.
    const CliRun exported = cli({"--json", "params", "export", path});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_TRUE(
        QJsonDocument::fromJson(QByteArray::fromStdString(exported.out)).object()["ok"].toBool())
        << exported.out;
    QJsonParseError error{};
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file)), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << readFile(file);
    EXPECT_EQ(o.size(), 44);
    EXPECT_EQ(o["PolePairNum"].toInt(), 21);
    EXPECT_EQ(o["RS"].toDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(cli({"params", "diff", path}).exitCode, 0);

    // Edited as text and not through QJsonObject, which would sort the keys. The order and the
    // line numbers stay as exported, and the last message below names a line.
    std::string text = readFile(file);
    const std::string from = "\"RS\": 0.10000000149011612";
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), "\"RS\": 0.25");
    // The temporary stream closes at the end of the statement, so the next run reads the changed
    // file.
    std::ofstream(file, std::ios::trunc) << text;
    const CliRun differs = cli({"params", "diff", path});
    EXPECT_EQ(differs.exitCode, 1) << differs.err;
    EXPECT_EQ(differs.out,
              "128  RS                              drive 0.10000000149011612, file 0.25\n");
    const CliRun load = cli({"params", "load", path});
    EXPECT_EQ(load.exitCode, 0) << load.err;
    EXPECT_EQ(cli({"params", "diff", path}).exitCode, 0);

    // A name that is no parameter's is refused with its line before anything is sent.
    text.replace(text.find("\"RS\""), 4, "\"Rs\"");
    // Names are matched with their case, so Rs is not taken for RS.
    std::ofstream(file, std::ios::trunc) << text;
    const CliRun unknown = cli({"params", "load", path});
    EXPECT_EQ(unknown.exitCode, 2) << unknown.err;
    EXPECT_NE(unknown.err.find("line 40: unknown parameter name: Rs"), std::string::npos)
        << unknown.err;
    // The workbench's own file keeps its form: --json needs a file of its own.
    const CliRun toDocuments = cli({"--json", "params", "export"});
    // Refused as a usage error: without a file name the export goes to the workbench's own file,
    // which is not to be written in the other form.
    EXPECT_EQ(toDocuments.exitCode, 2) << toDocuments.err;
    EXPECT_NE(toDocuments.err.find("params export --json needs a FILE"), std::string::npos);
}

TEST_F(CliProgram, TheSignalNamesAndOneProgramAtATimeAreDocumented) {
    const CliRun help = cli({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const CliRun unknown =
        cli({"record", "--seconds", "1", "--out", "x.csv", "--signals", "IA,Torque"}, 1.0);
    EXPECT_EQ(unknown.exitCode, 2);
    // Cuts out the part of the help that lists the signals, so a name that occurs elsewhere in the
    // text does not count as documented.
    const std::size_t from = help.out.find("The signals --signals takes:");
    ASSERT_NE(from, std::string::npos) << help.out;
    const std::string listed = help.out.substr(from, help.out.find("flash [") - from);
    int names = 0;
    // Tries the 8192 multiples of 8 below 65536 and skips those for which regId2String has no
    // name. A signal added to the program is thus checked here without a change to the test.
    for (int id = 0; id < 65536; id += 8) {
        const std::string name = regId2String(id);
        if (name.empty())
            continue;
        ++names;
        for (const std::string& text : {listed, unknown.err}) {
            // The space before and the comma, line break or bracket after the name make it match
            // as a whole word. IQ is not found inside IQRef.
            const bool named = text.find(" " + name + ",") != std::string::npos ||
                               text.find(" " + name + "\n") != std::string::npos ||
                               text.find(" " + name + ")") != std::string::npos;
            EXPECT_TRUE(named) << name << " in " << text;
        }
    }
    // Nine is the number of columns in a default recording. The bound also keeps the test from
    // passing when the loop has found no names and so checked nothing.
    EXPECT_GE(names, 9);
    EXPECT_NE(help.out.find("One program at a time should talk to a drive: the drive answers "
                            "whoever sent to it\nlast"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("4 the drive accepted start or ack"), std::string::npos);
}

#endif

}  // namespace
}  // namespace rovanta
