#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/virtual_event_loop.h"
#include "link/aspep.h"
#include "link/protocol_vocabulary.h"
#include "virtual_drive/lib/prng.h"
#include "virtual_drive/lib/registers.h"
#include "virtual_drive/lib/virtual_drive.h"

namespace rovanta::vdrive {

// Byte lists joined, for comparing what several chunks carried.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes& operator+=(Bytes& a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A drive on virtual time whose output is collected chunk by chunk, with helpers that speak raw
// ASPEP to it the way a host would.
class DriveFixture : public ::testing::Test {
protected:
    struct Packet {
        std::uint32_t word = 0;
        Bytes payload;
        [[nodiscard]] std::uint32_t type() const { return aspep::packetType(word); }
    };

    VirtualEventLoop loop;
    std::unique_ptr<VirtualDrive> drive;
    std::vector<Bytes> out;

    void SetUp() override { make(); }

    void make(VirtualDriveOptions options = {}) {
        drive = std::make_unique<VirtualDrive>(loop, std::move(options));
        out.clear();
        drive->setOutput([this](const Bytes& chunk) { out.push_back(chunk); });
    }

    void send(const Bytes& bytes) { drive->receive(bytes); }
    static Bytes beacon() { return {aspep::kHostBeacon.begin(), aspep::kHostBeacon.end()}; }
    static Bytes ping() { return {aspep::kHostPing.begin(), aspep::kHostPing.end()}; }
    static Bytes dataPacket(const Bytes& payload) {
        return aspep::framePacket(aspep::kData, payload);
    }

    void handshake() {
        send(beacon());
        send(ping());
        out.clear();
    }

    // Everything sent so far, joined and cut into packets (stops at a broken or short header).
    std::vector<Packet> packets() const {
        Bytes all;
        for (const auto& c : out) all.insert(all.end(), c.begin(), c.end());
        std::vector<Packet> result;
        std::size_t pos = 0;
        while (all.size() - pos >= 4) {
            Packet p;
            p.word = aspep::readWordLE(all.data() + pos);
            if (!aspep::headerCrcOk(p.word))
                break;
            pos += 4;
            if (p.type() == aspep::kData || p.type() == aspep::kResponse) {
                std::size_t len = aspep::payloadLength(p.word);
                if (all.size() - pos < len)
                    break;
                p.payload.assign(all.begin() + static_cast<std::ptrdiff_t>(pos),
                                 all.begin() + static_cast<std::ptrdiff_t>(pos + len));
                pos += len;
            }
            result.push_back(std::move(p));
        }
        return result;
    }

    // Sends one command payload and returns the payload of the drive's response (empty if none).
    Bytes request(const Bytes& payload) {
        out.clear();
        send(dataPacket(payload));
        for (const auto& p : packets()) {
            if (p.type() == aspep::kResponse)
                return p.payload;
        }
        return {};
    }

    // The status byte of a response (third byte from the end).
    static int statusOf(const Bytes& response) {
        return response.size() >= 3 ? response[response.size() - 3] : -1;
    }

    // Reads one numeric register (id with motor 1) through a get-data-elements command.
    std::int64_t readRegister(std::uint16_t id) {
        Bytes r = request(
            ByteWriter().u16le(mcp::commandHeader(mcp::kGetDataElements, 0)).u16le(id).take());
        ByteReader in(r);
        switch (reg::typeOf(id)) {
            case reg::kU8:
                return static_cast<std::int8_t>(*in.u8());
            case reg::kU16:
                return *in.i16le();
            default:
                return *in.i32le();
        }
    }
};

}  // namespace rovanta::vdrive
