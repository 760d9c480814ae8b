/*
 * Answers questions about a serial device: which group owns its node, whether the current user
 * belongs to a group, which processes hold the device open and which named programs are running.
 * The group questions go through lookUpGroup, which copies entries out of the system's group
 * database; the process questions walk /proc with processIds and commandOf. Nothing is kept
 * between calls, so an answer describes only the moment it was asked. Failed lookups show up as
 * empty results or as notMember, not as errors.
 */
#include "link/proc_serial_device_probe.h"

#include <algorithm>

#if defined(__linux__)
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#endif

namespace rovanta {

#if defined(__linux__)

namespace {

namespace fs = std::filesystem;

// A group database entry copied out of the reentrant call's buffer.
struct GroupEntry {
    gid_t gid = 0;
    std::string name;
    std::vector<std::string> members;
};

// getgrgid_r and getgrnam_r want a buffer; a group with many members needs a large one.
template <class Lookup>
std::optional<GroupEntry> lookUpGroup(Lookup lookup) {
    std::vector<char> buffer(4096);
    // The buffer grows fourfold from 4096 bytes up to and including 1048576, five sizes in all,
    // before the lookup gives up.
    while (buffer.size() <= (1u << 20)) {
        group entry{};
        group* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // A missing group is reported as success with a null result, so both have to be checked.
        if (error != 0 || !found)
            return std::nullopt;
        // The strings in the found entry point into the buffer, which is gone once this function
        // returns.
        GroupEntry copy;
        copy.gid = found->gr_gid;
        copy.name = found->gr_name ? found->gr_name : "";
        // The member list is an array of pointers ended by a null one.
        for (char** member = found->gr_mem; member && *member; ++member)
            copy.members.emplace_back(*member);
        return copy;
    }
    return std::nullopt;
}

struct UserEntry {
    std::string name;
    gid_t primaryGroup = 0;
};

// Looks up the real user id. The primary group is kept as well, because the member lists of the
// group database need not name users who have a group as their primary one.
std::optional<UserEntry> currentUser() {
    std::vector<char> buffer(4096);
    while (buffer.size() <= (1u << 20)) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        return UserEntry{found->pw_name ? found->pw_name : "", found->pw_gid};
    }
    return std::nullopt;
}

// The process ids of the process table, in no particular order.
std::vector<int> processIds() {
    std::vector<int> pids;
    std::error_code error;
    // The error_code forms do not throw on a failed read; the walk then stops and the ids gathered
    // so far are returned.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int pid = 0;
        auto [stop, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number: "1234" counts, "self" and "12ab" do not.
        if (failed == std::errc() && stop == name.data() + name.size() && pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

// A process that has ended in the meantime yields an empty name. The kernel cuts these names to 15
// characters.
std::string commandOf(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    std::getline(comm, command);
    return command;
}

}  // namespace

std::optional<std::string> ProcSerialDeviceProbe::owningGroup(const std::string& device) {
    struct stat info {};
    // stat follows symbolic links, so a by-id link gives the group of the device node behind it.
    if (::stat(device.c_str(), &info) != 0)
        return std::nullopt;
    auto entry =
        lookUpGroup([gid = info.st_gid](group* g, char* buf, std::size_t size, group** found) {
            return ::getgrgid_r(gid, g, buf, size, found);
        });
    if (!entry || entry->name.empty())
        return std::nullopt;
    return entry->name;
}

// Compares two views in a fixed order: first the groups this process really runs with, then the
// group database. Being found only in the second means the membership exists but this session does
// not have it yet.
GroupMembership ProcSerialDeviceProbe::membership(const std::string& groupName) {
    auto entry = lookUpGroup([&groupName](group* g, char* buf, std::size_t size, group** found) {
        return ::getgrnam_r(groupName.c_str(), g, buf, size, found);
    });
    if (!entry)
        return GroupMembership::notMember;
    // The groups this process runs with: those of the login session.
    const int count = ::getgroups(0, nullptr);
    // The first call with size 0 only asks for the count; a failure returns -1 and is treated as
    // no groups.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) < 0)
        groups.clear();
    // POSIX leaves open whether getgroups includes the effective group, so it is added here.
    groups.push_back(::getegid());
    if (std::find(groups.begin(), groups.end(), entry->gid) != groups.end())
        return GroupMembership::member;
    // The group database as it stands now, which `usermod -aG` changed.
    auto user = currentUser();
    if (user &&
        (user->primaryGroup == entry->gid || std::find(entry->members.begin(), entry->members.end(),
                                                       user->name) != entry->members.end()))
        return GroupMembership::notInThisSession;
    return GroupMembership::notMember;
}

std::vector<SerialPortHolder> ProcSerialDeviceProbe::holders(const std::string& device) {
    // The descriptors point at the device node itself, not at a /dev/serial/by-id link to it.
    std::error_code error;
    fs::path target = fs::canonical(device, error);
    // If the path cannot be resolved, it is compared as given.
    if (error)
        target = device;
    std::vector<SerialPortHolder> found;
    for (int pid : processIds()) {
        std::error_code listing;
        // A process whose descriptors may not be listed, typically another user's, is passed over
        // without notice, so an empty result does not prove the device is free.
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", listing), end;
             !listing && it != end; it.increment(listing)) {
            std::error_code reading;
            const fs::path points = fs::read_symlink(it->path(), reading);
            if (!reading && points == target) {
                found.push_back({pid, commandOf(pid)});
                // One match is enough; a process with several descriptors on the device is listed
                // once.
                break;
            }
        }
    }
    // The directory order is unspecified, so sorting by process id gives a stable result.
    std::sort(found.begin(), found.end(),
              [](const SerialPortHolder& a, const SerialPortHolder& b) { return a.pid < b.pid; });
    return found;
}

std::vector<SerialPortHolder> ProcSerialDeviceProbe::running(
    const std::vector<std::string>& commands) {
    std::vector<SerialPortHolder> found;
    for (int pid : processIds()) {
        std::string command = commandOf(pid);
        // The match is exact, so a name must be given as /proc shows it, cut to 15 characters if
        // longer.
        if (std::find(commands.begin(), commands.end(), command) != commands.end())
            found.push_back({pid, std::move(command)});
    }
    std::sort(found.begin(), found.end(),
              [](const SerialPortHolder& a, const SerialPortHolder& b) { return a.pid < b.pid; });
    return found;
}

#else

// Without /proc and the group calls, these versions return the same values as a failed lookup.
std::optional<std::string> ProcSerialDeviceProbe::owningGroup(const std::string&) {
    return std::nullopt;
}
GroupMembership ProcSerialDeviceProbe::membership(const std::string&) {
    return GroupMembership::notMember;
}
std::vector<SerialPortHolder> ProcSerialDeviceProbe::holders(const std::string&) {
    return {};
}
std::vector<SerialPortHolder> ProcSerialDeviceProbe::running(const std::vector<std::string>&) {
    return {};
}

#endif

}  // namespace rovanta
