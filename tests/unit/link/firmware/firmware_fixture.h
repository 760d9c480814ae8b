#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/virtual_event_loop.h"
#include "fake_transport.h"
#include "link/intel_hex.h"
#include "link/motor_control_protocol.h"
#include "link_harness.h"
#include "records/debug_logger.h"

namespace rovanta::test {

// A stand-in for the drive's bootloader behind a fake transport. It tells the requests apart by
// the conversation so far and acknowledges each one (0x79) unless the test scripts another answer;
// commands are answered after their complement (sent alone or in one chunk with the command), the
// restart command not at all. A read's count is answered with the acknowledgement and the bytes
// that the writes put there. It ignores everything before the first sync byte (the link's BEACONs
// and the bootloader-entry command).
class ScriptedBootloader {
public:
    enum Kind {
        sync,
        eraseCmd,
        pageList,
        writeCmd,
        address,
        data,
        readCmd,
        readAddress,
        readCount,
        restart,
        other
    };
    struct Request {
        Kind kind;
        Bytes bytes;
        Micros time;
    };

    ScriptedBootloader(VirtualEventLoop& loop, FakeTransport& port) : _loop(loop), _port(port) {
        port.onSend = [this](const Bytes& bytes) { onRequest(bytes); };
    }

    // The answer to the count-th request (from 0) of a kind: the bytes to send back, an empty list
    // for silence, or nothing for the default acknowledgement.
    std::function<std::optional<Bytes>(Kind kind, int count)> script;
    // Delay before an answer is delivered.
    Micros latency = 0;
    // Set once the first sync byte came (or by a test that starts past the synchronisation).
    bool entered = false;
    // A flash cell that reads back with its lowest bit flipped.
    std::optional<std::uint32_t> weakCell;
    // Where the answer to a read's count (the acknowledgement, then the bytes) is cut into
    // further chunks; none: one chunk.
    std::vector<std::size_t> readCuts;

    std::vector<Request> requests;
    std::map<std::uint32_t, std::uint8_t> flash;  // what the write requests put where

    [[nodiscard]] std::vector<Request> ofKind(Kind kind) const {
        std::vector<Request> out;
        std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
                     [kind](const Request& r) { return r.kind == kind; });
        return out;
    }
    [[nodiscard]] Bytes flashBytes(std::uint32_t from, std::size_t n) const {
        Bytes out;
        for (std::size_t i = 0; i < n; ++i) {
            auto it = flash.find(from + static_cast<std::uint32_t>(i));
            out.push_back(it == flash.end() ? 0xFF : it->second);
        }
        return out;
    }
    // The requests from the first of `kind` on, as their kinds: the conversation's shape.
    [[nodiscard]] std::vector<Kind> kindsFrom(Kind kind) const {
        std::vector<Kind> out;
        for (const auto& r : requests) {
            if (r.kind == kind || !out.empty())
                out.push_back(r.kind);
        }
        return out;
    }

private:
    void onRequest(const Bytes& bytes) {
        if (!entered) {
            if (bytes != Bytes{0x7F})
                return;
            entered = true;
        }
        Kind kind = classify(bytes);
        requests.push_back({kind, bytes, _loop.now()});
        if (kind == address && bytes.size() == 5)
            _address =
                (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        if (kind == data && !bytes.empty()) {
            for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
                flash[_address + static_cast<std::uint32_t>(i - 1)] = bytes[i];
        }
        if (kind == readAddress && bytes.size() == 5)
            _readAddress =
                (std::uint32_t{bytes[0]} << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        const bool command = kind == eraseCmd || kind == writeCmd || kind == readCmd;
        const bool answers = kind == sync || kind == pageList || kind == address || kind == data ||
                             kind == readAddress || kind == readCount ||
                             (command && (bytes.size() == 2 || bytes[0] == 0xBB ||
                                          bytes[0] == 0xCE || bytes[0] == 0xEE));
        if (!answers)
            return;
        int count = _counts[kind]++;
        std::optional<Bytes> reply;
        if (script)
            reply = script(kind, count);
        Bytes answer = reply ? *reply : Bytes{0x79};
        if (!reply && kind == readCount && !bytes.empty()) {
            Bytes read = flashBytes(_readAddress, std::size_t{bytes[0]} + 1);
            if (weakCell && *weakCell >= _readAddress && *weakCell - _readAddress < read.size())
                read[*weakCell - _readAddress] ^= 0x01;
            answer.insert(answer.end(), read.begin(), read.end());
        }
        if (answer.empty())
            return;
        std::size_t from = 0;
        std::vector<std::size_t> cuts = kind == readCount ? readCuts : std::vector<std::size_t>{};
        cuts.push_back(answer.size());
        for (std::size_t cut : cuts) {
            if (cut <= from || cut > answer.size())
                continue;
            Bytes chunk(answer.begin() + static_cast<std::ptrdiff_t>(from),
                        answer.begin() + static_cast<std::ptrdiff_t>(cut));
            from = cut;
            if (latency == 0)
                _port.deliver(chunk);
            else
                _loop.startTimer(latency, [this, chunk] { _port.deliver(chunk); });
        }
    }

    // A command by its byte or its complement.
    Kind command(std::uint8_t b) {
        switch (b) {
            case 0x44:
            case 0xBB:
                _expect = pageList;
                return eraseCmd;
            case 0x31:
            case 0xCE:
                _expect = address;
                return writeCmd;
            case 0x11:
            case 0xEE:
                _expect = readAddress;
                return readCmd;
            case 0xB1:
            case 0x4E:
                return restart;
            default:
                return other;
        }
    }

    Kind classify(const Bytes& bytes) {
        if (bytes.size() == 1) {
            if (bytes[0] == 0x7F) {
                _expect = other;
                return sync;
            }
            if (Kind kind = command(bytes[0]); kind != other)
                return kind;
        }
        // A command and its complement in one chunk, where no other request is due.
        if (_expect == other && bytes.size() == 2 && bytes[1] == (bytes[0] ^ 0xFF))
            return command(bytes[0]);
        Kind kind = _expect;
        _expect = kind == address ? data : kind == readAddress ? readCount : other;
        return kind;
    }

    VirtualEventLoop& _loop;
    FakeTransport& _port;
    Kind _expect = other;
    std::uint32_t _address = 0;
    std::uint32_t _readAddress = 0;
    std::map<Kind, int> _counts;
};

// A link on virtual time whose UDP fake is open and connected to a scripted bootloader, with
// recorders for the update's progress, messages and result.
class FirmwareTest : public ::testing::Test, protected LogLineChecks {
protected:
    void SetUp() override {
        DebugLogger::resetLevel(LogLevel::debug);
        DebugLogger::clear();
        LinkHarness harness(loop, texts, /*socketOpensAtOnce=*/true);
        socket = harness.socket;
        serial = harness.serial;
        link = std::move(harness.link);
        link->setCallbacks({}, {}, {}, {}, {}, [this](int code) { errors.push_back(code); });
        loop.runUntilIdle();
        boot = std::make_unique<ScriptedBootloader>(loop, *socket);
    }
    void TearDown() override {
        DebugLogger::resetLevel(LogLevel::info);
        for (const auto& file : files) std::filesystem::remove(file);
    }

    // Writes a HEX text into a temporary file and returns its path.
    std::string hexFile(const std::string& text) {
        auto path =
            (std::filesystem::temp_directory_path() / ("rovanta_fw_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(files.size()) + ".hex"))
                .string();
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path;
    }

    void startUpdate(const std::string& path,
                     FirmwareUpdateOptions options = kPlainFirmwareUpdate) {
        link->updateFirmware(
            path, [this](double p) { progress.push_back(p); },
            [this](const std::string& m) { messages.push_back(m); },
            [this](bool ok) {
                results.push_back(ok);
                doneAt = loop.now();
            },
            options);
    }
    // Starts the write step alone, as the update does after loading the file.
    void startWrite(const Bytes& image, std::uint32_t base,
                    FirmwareUpdateOptions options = kPlainFirmwareUpdate) {
        link->firmwareUpdater().takeLink(options);
        boot->entered = true;
        link->firmwareUpdater().updateFirmwareWrite(
            image, base, [this](double p) { progress.push_back(p); },
            [this](const std::string& m) { messages.push_back(m); },
            [this](bool ok) {
                results.push_back(ok);
                doneAt = loop.now();
            });
    }
    // Runs virtual time until the update has completed (or a minute has passed).
    void finish() {
        for (int i = 0; i < 60000 && results.empty(); ++i) loop.advanceBy(kMillis);
        loop.runUntilIdle();
    }

    // The link timer runs again: within one period the link sends a BEACON or PING on its own.
    [[nodiscard]] bool linkTimerRuns() {
        const auto before = socket->sent.size();
        loop.advanceBy(2 * kSeconds + kMillis);
        return socket->sent.size() > before;
    }

    VirtualEventLoop loop;
    CBLocalizations texts{false};
    FakeTransport* socket = nullptr;
    FakeTransport* serial = nullptr;
    std::unique_ptr<MotorControlProtocol> link;
    std::unique_ptr<ScriptedBootloader> boot;
    std::vector<int> errors;
    std::vector<double> progress;
    std::vector<std::string> messages;
    std::vector<bool> results;
    Micros doneAt = -1;
    std::vector<std::string> files;
};

}  // namespace rovanta::test
