#pragma once

// A serial port stand-in driven by the test: which ports are listed, which refuse to open, what
// each write reports, and chunks or errors arriving on a port's reader. Like the real reader it
// hands chunks and errors to the event loop (post), and nothing reaches a port's callbacks after
// the port is closed.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "link/serial_device_probe.h"
#include "link/serial_port_api.h"

namespace rovanta::testing {

// What happened on one opened port; outlives the port object so tests can look after a close.
struct FakeSerialPortRecord {
    struct Write {
        Micros at;
        Bytes bytes;  // the bytes the port took
    };

    std::string name;
    bool open = true;
    bool readerStarted = false;
    int configureCalls = 0;
    int drainCalls = 0;
    int writeAttempts = 0;
    std::vector<Write> writes;
    SerialPort::OnChunk onChunk;
    SerialPort::OnError onError;

    // Every byte the port took, in order.
    [[nodiscard]] Bytes written() const {
        Bytes all;
        for (const auto& w : writes) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
        return all;
    }
};

// The machine's serial ports as the test sets them up. Shared by the fake API and the test.
class FakeSerialBus {
public:
    explicit FakeSerialBus(EventLoop& loop) : _loop(loop) {}

    std::vector<std::string> ports;  // what listPorts reports
    // Descriptions and USB identities of listed ports, by name; a port without an entry is
    // listed by its name alone.
    std::map<std::string, SerialPortInfo> details;
    std::optional<std::string> listError;  // set: listPorts fails with it
    std::vector<std::string> refuseOpen;   // names whose open fails without a known cause
    // Names whose open fails with that cause. A name not listed fails as gone.
    std::map<std::string, SerialOpenFailure> openFailure;
    std::optional<std::string> configureError;
    std::optional<std::string> drainError;
    // Counts the next writes report, in order; when empty a write takes every byte offered. A
    // negative entry makes that write fail with an error.
    std::deque<long> writePlan;
    // Every port ever opened, oldest first.
    std::vector<std::shared_ptr<FakeSerialPortRecord>> opened;

    [[nodiscard]] EventLoop& loop() { return _loop; }
    // The port opened last under that name, or null.
    [[nodiscard]] std::shared_ptr<FakeSerialPortRecord> last(const std::string& name) const {
        for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
            if ((*it)->name == name)
                return *it;
        }
        return nullptr;
    }
    // Delivers a received chunk through the loop, as the reader does.
    void receive(const std::shared_ptr<FakeSerialPortRecord>& port, Bytes chunk) {
        _loop.post([port, chunk = std::move(chunk)] {
            if (!port->open || !port->onChunk)
                return;
            auto onChunk = port->onChunk;  // the callback may close its own port
            onChunk(chunk);
        });
    }
    // Delivers a reader error through the loop; the reader stops after it.
    void fail(const std::shared_ptr<FakeSerialPortRecord>& port, std::string error) {
        _loop.post([port, error = std::move(error)] {
            if (!port->open || !port->onError)
                return;
            auto onError = port->onError;
            port->onChunk = nullptr;
            port->onError = nullptr;
            onError(error);
        });
    }

private:
    EventLoop& _loop;
};

class FakeSerialPort final : public SerialPort {
public:
    FakeSerialPort(std::shared_ptr<FakeSerialBus> bus, std::shared_ptr<FakeSerialPortRecord> record)
        : _bus(std::move(bus)), _record(std::move(record)) {}
    ~FakeSerialPort() override { close(); }

    const std::string& name() const override { return _record->name; }
    std::optional<std::string> configure() override {
        ++_record->configureCalls;
        return _bus->configureError;
    }
    std::optional<std::string> drain() override {
        ++_record->drainCalls;
        return _bus->drainError;
    }
    SerialOutcome<std::size_t> nonBlockingWrite(ByteView bytes) override {
        ++_record->writeAttempts;
        std::size_t count = bytes.size();
        if (!_bus->writePlan.empty()) {
            long planned = _bus->writePlan.front();
            _bus->writePlan.pop_front();
            if (planned < 0)
                return SerialOutcome<std::size_t>::failure("write failed");
            count = std::min(bytes.size(), static_cast<std::size_t>(planned));
        }
        if (count > 0) {
            _record->writes.push_back(
                {_bus->loop().now(),
                 Bytes(bytes.begin(), bytes.begin() + static_cast<long>(count))});
        }
        return {count, std::nullopt};
    }
    bool isOpen() const override { return _record->open; }
    void close() override { _record->open = false; }
    void startReader(OnChunk onChunk, OnError onError) override {
        _record->readerStarted = true;
        _record->onChunk = std::move(onChunk);
        _record->onError = std::move(onError);
    }

private:
    std::shared_ptr<FakeSerialBus> _bus;
    std::shared_ptr<FakeSerialPortRecord> _record;
};

class FakeSerialPortApi final : public SerialPortApi {
public:
    explicit FakeSerialPortApi(std::shared_ptr<FakeSerialBus> bus) : _bus(std::move(bus)) {}

    SerialOutcome<std::vector<SerialPortInfo>> listPorts() override {
        if (_bus->listError) {
            return SerialOutcome<std::vector<SerialPortInfo>>::failure(*_bus->listError);
        }
        SerialOutcome<std::vector<SerialPortInfo>> listed;
        for (const std::string& name : _bus->ports) {
            auto it = _bus->details.find(name);
            SerialPortInfo info = it == _bus->details.end() ? SerialPortInfo{} : it->second;
            info.name = name;
            listed.value.push_back(std::move(info));
        }
        return listed;
    }
    SerialOpening open(const std::string& name) override {
        const auto& refused = _bus->refuseOpen;
        if (std::find(refused.begin(), refused.end(), name) != refused.end())
            return SerialOpening::failure("cannot open " + name, SerialOpenFailure::other);
        auto failure = _bus->openFailure.find(name);
        if (failure != _bus->openFailure.end())
            return SerialOpening::failure(errorText(failure->second), failure->second);
        if (std::find(_bus->ports.begin(), _bus->ports.end(), name) == _bus->ports.end())
            return SerialOpening::failure(errorText(SerialOpenFailure::gone),
                                          SerialOpenFailure::gone);
        auto record = std::make_shared<FakeSerialPortRecord>();
        record->name = name;
        _bus->opened.push_back(record);
        SerialOpening opening;
        opening.port = std::make_unique<FakeSerialPort>(_bus, record);
        return opening;
    }

private:
    // The words the real library uses for each cause.
    static std::string errorText(SerialOpenFailure cause) {
        switch (cause) {
            case SerialOpenFailure::permissionDenied:
                return "Permission denied";
            case SerialOpenFailure::busy:
                return "Device or resource busy";
            case SerialOpenFailure::gone:
                return "No such file or directory";
            case SerialOpenFailure::other:
                break;
        }
        return "Input/output error";
    }

    std::shared_ptr<FakeSerialBus> _bus;
};

// The facts about devices and processes as the test sets them; counts how often it is asked.
class FakeSerialDeviceProbe final : public SerialDeviceProbe {
public:
    struct Facts {
        std::map<std::string, std::string> groups;          // device -> owning group
        std::map<std::string, GroupMembership> membership;  // group -> the user's standing
        std::map<std::string, std::vector<SerialPortHolder>> holders;  // device -> holders
        std::vector<SerialPortHolder> processes;  // every process, for running()
        int lookups = 0;
    };

    explicit FakeSerialDeviceProbe(std::shared_ptr<Facts> facts) : _facts(std::move(facts)) {}

    std::optional<std::string> owningGroup(const std::string& device) override {
        ++_facts->lookups;
        auto it = _facts->groups.find(device);
        if (it == _facts->groups.end())
            return std::nullopt;
        return it->second;
    }
    GroupMembership membership(const std::string& group) override {
        ++_facts->lookups;
        auto it = _facts->membership.find(group);
        return it == _facts->membership.end() ? GroupMembership::notMember : it->second;
    }
    std::vector<SerialPortHolder> holders(const std::string& device) override {
        ++_facts->lookups;
        auto it = _facts->holders.find(device);
        return it == _facts->holders.end() ? std::vector<SerialPortHolder>{} : it->second;
    }
    std::vector<SerialPortHolder> running(const std::vector<std::string>& commands) override {
        ++_facts->lookups;
        std::vector<SerialPortHolder> found;
        for (const auto& p : _facts->processes) {
            if (std::find(commands.begin(), commands.end(), p.command) != commands.end())
                found.push_back(p);
        }
        return found;
    }

private:
    std::shared_ptr<Facts> _facts;
};

}  // namespace rovanta::testing
