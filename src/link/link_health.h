#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "base/event_loop.h"

namespace rovanta {

// What the link saw, counted on the receive and command paths. Plain increments only: counting
// must cost nothing next to the parsing it sits in.
struct LinkCounts {
    std::uint64_t bytesReceived = 0;
    std::uint64_t headerCrcFailures = 0;
    std::map<int, std::uint64_t> nacksByCode;  // touched only when a NACK arrives
    std::uint64_t responseTimeouts = 0;        // handlers called empty after 2 s
    std::uint64_t payloadWaitsGivenUp = 0;     // a packet's payload never completed
    std::uint64_t badPacketSizes = 0;
    std::uint64_t failovers = 0;  // transports closed after repeated packet failures
    std::uint64_t responses = 0;
    std::uint64_t dataLogPackets = 0;

    [[nodiscard]] std::uint64_t nacks() const {
        std::uint64_t n = 0;
        for (const auto& [code, count] : nacksByCode) n += count;
        return n;
    }
};

// The link's health since it last connected and since the program started: the counts above,
// connects and the longest time without a link, and the command round trips of the last 100
// answers. Lives with the link on the event loop's thread.
class LinkHealth {
public:
    static constexpr std::size_t kRoundTrips = 100;

    LinkCounts total;
    LinkCounts sinceConnect;

    // Adds to both the total and the since-connect count.
    void add(std::uint64_t LinkCounts::*field, std::uint64_t n = 1) {
        total.*field += n;
        sinceConnect.*field += n;
    }
    void addNack(int code) {
        ++total.nacksByCode[code];
        ++sinceConnect.nacksByCode[code];
    }

    // The handshake completed at `now`. The time since the link was lost counts towards the
    // longest time without a link; the first connect is not a reconnect.
    void onConnected(Micros now) {
        if (_up)
            return;
        _up = true;
        ++_connects;
        if (_lostAt >= 0)
            _longestDown = std::max(_longestDown, now - _lostAt);
        _lostAt = -1;
        _connectedAt = now;
        sinceConnect = {};
    }
    // The link was up and is not any more.
    void onLost(Micros now) {
        if (!_up)
            return;
        _up = false;
        _lostAt = now;
    }

    void addRoundTrip(Micros duration) {
        _roundTrips[_nextRoundTrip % kRoundTrips] = duration;
        ++_nextRoundTrip;
    }

    [[nodiscard]] bool up() const { return _up; }
    [[nodiscard]] std::uint64_t connects() const { return _connects; }
    [[nodiscard]] std::uint64_t reconnects() const { return _connects > 0 ? _connects - 1 : 0; }
    [[nodiscard]] Micros connectedAt() const { return _connectedAt; }
    // The longest time without a link between two connects, and the one going on at `now`.
    [[nodiscard]] Micros longestDown(Micros now) const {
        return _lostAt >= 0 ? std::max(_longestDown, now - _lostAt) : _longestDown;
    }
    [[nodiscard]] Micros longestDownBetweenConnects() const { return _longestDown; }

    struct RoundTrips {
        std::size_t count = 0;
        Micros median = 0;
        Micros worst = 0;
    };
    struct Rates {
        double bytesPerSecond = 0;
        double dataLogPacketsPerSecond = 0;
    };
    // Averages since the link last connected; zeros while it is down.
    [[nodiscard]] Rates rates(Micros now) const;

    [[nodiscard]] RoundTrips roundTrips() const {
        const std::size_t n = std::min<std::size_t>(_nextRoundTrip, kRoundTrips);
        if (n == 0)
            return {};
        std::array<Micros, kRoundTrips> sorted = _roundTrips;
        std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
        return {n, sorted[n / 2], sorted[n - 1]};
    }

private:
    bool _up = false;
    std::uint64_t _connects = 0;
    Micros _connectedAt = -1;
    Micros _lostAt = -1;
    Micros _longestDown = 0;
    std::array<Micros, kRoundTrips> _roundTrips{};
    std::uint64_t _nextRoundTrip = 0;
};

// The health as JSON (for `rovanta-cli status --json` and the workbench's counts) and as a few
// lines of text. `transport` names the transport carrying the link, empty when none does.
[[nodiscard]] std::string linkHealthJson(const LinkHealth& health, Micros now,
                                         const std::string& transport);
[[nodiscard]] std::string linkHealthText(const LinkHealth& health, Micros now,
                                         const std::string& transport);

}  // namespace rovanta
