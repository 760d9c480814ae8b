#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "base/virtual_event_loop.h"
#include "link/proc_serial_device_probe.h"
#include "link/serial_port_guide.h"
#include "serial/serial_port_libserialport.h"

using namespace rovanta;

namespace {

// A folder under the temporary directory that anyone may pass through, removed with its files.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "rovanta-serial-XXXXXX";
        if (::mkdtemp(pattern.data()))
            _path = pattern;
        ::chmod(_path.c_str(), 0755);
    }
    ~TempFolder() {
        for (const auto& file : _files) ::unlink(file.c_str());
        ::rmdir(_path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Creates an empty file with that mode; its path.
    std::string file(const std::string& name, mode_t mode) {
        const std::string path = _path + "/" + name;
        std::ofstream(path).close();
        ::chmod(path.c_str(), mode);
        _files.push_back(path);
        return path;
    }

private:
    std::string _path;
    std::vector<std::string> _files;
};

std::string ownCommand() {
    std::ifstream comm("/proc/self/comm");
    std::string command;
    std::getline(comm, command);
    return command;
}

// The real adapter can only be checked against what every machine has: a port list (often empty)
// and a name that is no port at all. Opening, reading and writing are covered through the fake.
TEST(LibSerialPortApi, ListsThePortsPresentAndFindsANameThatIsNoPortGone) {
    VirtualEventLoop loop;
    LibSerialPortApi api(loop);
    auto listed = api.listPorts();
    EXPECT_TRUE(listed.ok()) << listed.error.value_or("");
    for (const auto& port : listed.value) {
        EXPECT_FALSE(port.name.empty());
        if (port.usb) {
            EXPECT_NE(port.usb->vendorId, 0) << port.name;
        }
    }

    auto opening = api.open("/dev/rovanta-no-such-port");
    EXPECT_FALSE(opening.ok());
    EXPECT_EQ(opening.port, nullptr);
    EXPECT_EQ(opening.cause, SerialOpenFailure::gone);
    EXPECT_EQ(opening.error, "No such file or directory");
}

TEST(LibSerialPortApi, TheSystemErrorOfAFailedOpeningGivesItsCause) {
    struct Case {
        int error;
        SerialOpenFailure cause;
    };
    const Case cases[] = {
        {EACCES, SerialOpenFailure::permissionDenied},
        {EPERM, SerialOpenFailure::permissionDenied},
        {EBUSY, SerialOpenFailure::busy},        // TIOCEXCL
        {EWOULDBLOCK, SerialOpenFailure::busy},  // a lock held
        {ENOENT, SerialOpenFailure::gone},
        {ENODEV, SerialOpenFailure::gone},
        {ENXIO, SerialOpenFailure::gone},
        {EIO, SerialOpenFailure::other},
        {ENOTTY, SerialOpenFailure::other},
        {0, SerialOpenFailure::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serialOpenFailureOf(c.error), c.cause) << std::strerror(c.error);
    }
}

// What opening `path` and explaining its failure give, written as "<cause>\n<explanation>".
std::string openAndExplain(const std::string& path) {
    VirtualEventLoop loop;
    LibSerialPortApi api(loop);
    SerialOpening opening = api.open(path);
    if (opening.ok())
        return "opened\n";
    ProcSerialDeviceProbe probe;
    return std::to_string(static_cast<int>(opening.cause)) + "\n" +
           explainSerialOpenFailure(path, opening.cause, opening.error.value_or(""), &probe);
}

// A path the user may not read and write: the device of a user outside its group. As root every
// access check passes, so the opening runs in a child that dropped to the user nobody first.
TEST(LibSerialPortApi, APathTheUserCannotReadAndWriteIsExplainedAsPermissionDenied) {
    TempFolder folder;
    const std::string path = folder.file("ttyRovanta", 0000);
    // Run as root, the device goes to the group serial ports have on Debian, which nobody is
    // not in; run as a user, it keeps the user's own group.
    const group* dialout = ::getgrnam("dialout");
    const bool asRoot = ::geteuid() == 0;
    if (asRoot && dialout) {
        ASSERT_EQ(::chown(path.c_str(), 0, dialout->gr_gid), 0);
    }

    std::string outcome;
    if (!asRoot) {
        outcome = openAndExplain(path);
    } else {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            const uid_t nobody = 65534;
            std::string text =
                ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0
                    ? openAndExplain(path)
                    : "no privileges to drop\n";
            [[maybe_unused]] auto written = ::write(pipeFds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            outcome.append(buffer, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (outcome == "no privileges to drop\n")
            GTEST_SKIP() << "cannot drop root here; the errno mapping test covers the cause";
    }
    const auto newline = outcome.find('\n');
    ASSERT_NE(newline, std::string::npos) << outcome;
    EXPECT_EQ(outcome.substr(0, newline),
              std::to_string(static_cast<int>(SerialOpenFailure::permissionDenied)));
    const std::string explanation = outcome.substr(newline + 1);
    EXPECT_NE(explanation.find("Permission denied for serial port " + path), std::string::npos)
        << explanation;
    if (asRoot && dialout) {
        EXPECT_NE(explanation.find("sudo usermod -aG dialout $USER"), std::string::npos)
            << explanation;
    }
}

TEST(ProcSerialDeviceProbe, FindsThisProcessHoldingADeviceAndTheDevicesGroup) {
    TempFolder folder;
    const std::string path = folder.file("ttyHeld", 0600);
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ProcSerialDeviceProbe probe;
    const std::string command = ownCommand();

    const auto holders = probe.holders(path);
    EXPECT_NE(std::find(holders.begin(), holders.end(),
                        SerialPortHolder{static_cast<int>(::getpid()), command}),
              holders.end());
    const auto running = probe.running({command, "rovanta-no-such-command"});
    EXPECT_NE(std::find_if(running.begin(), running.end(),
                           [](const SerialPortHolder& p) { return p.pid == ::getpid(); }),
              running.end());

    // The file belongs to this process's group, which it runs with.
    const group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(probe.owningGroup(path), std::string(own->gr_name));
    EXPECT_EQ(probe.membership(own->gr_name), GroupMembership::member);
    EXPECT_EQ(probe.owningGroup(path + ".missing"), std::nullopt);
    ::close(held);
    EXPECT_TRUE(probe.holders(path).empty());
}

}  // namespace
