/*
 * Renders the link's counters and timings as JSON or as short lines of text, and computes the
 * average traffic since the last connect. Both renderers fetch the round trips and the rates once,
 * for the caller's now, and print counters since the connect along with the totals. They change
 * nothing in LinkHealth, so the numbers are as current as the last update made to it.
 */
#include "link/link_health.h"

#include <cstdio>

namespace rovanta {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// NACK codes become quoted keys, as JSON requires, in ascending order because they come from a
// std::map: code 2 seen once and code 5 three times give "2": 1, "5": 3. With no NACKs the object
// is empty.
std::string countsJson(const LinkCounts& c) {
    std::string nacks;
    for (const auto& [code, count] : c.nacksByCode)
        nacks +=
            (nacks.empty() ? "\"" : ", \"") + std::to_string(code) + "\": " + std::to_string(count);
    return "{\"bytesReceived\": " + std::to_string(c.bytesReceived) +
           ", \"dataLogPackets\": " + std::to_string(c.dataLogPackets) +
           ", \"responses\": " + std::to_string(c.responses) +
           ", \"headerCrcFailures\": " + std::to_string(c.headerCrcFailures) +
           ", \"nacks\": " + std::to_string(c.nacks()) + ", \"nacksByCode\": {" + nacks + "}" +
           ", \"responseTimeouts\": " + std::to_string(c.responseTimeouts) +
           ", \"payloadWaitsGivenUp\": " + std::to_string(c.payloadWaitsGivenUp) +
           ", \"badPacketSizes\": " + std::to_string(c.badPacketSizes) +
           ", \"failovers\": " + std::to_string(c.failovers) + "}";
}

}  // namespace

LinkHealth::Rates LinkHealth::rates(Micros now) const {
    // Equal times would divide by zero and an earlier now would give negative rates, so both
    // report zeros, like a link that is down.
    if (!_up || now <= _connectedAt)
        return {};
    // onConnected resets sinceConnect when it sets _connectedAt, so count and time cover the same
    // span: 50000 bytes in 2 s give 25000 per second.
    const double seconds = static_cast<double>(now - _connectedAt) / kSeconds;
    return {static_cast<double>(sinceConnect.bytesReceived) / seconds,
            static_cast<double>(sinceConnect.dataLogPackets) / seconds};
}

std::string linkHealthJson(const LinkHealth& health, Micros now, const std::string& transport) {
    const auto trips = health.roundTrips();
    const auto rates = health.rates(now);
    return std::string("{\"transport\": \"") + transport + "\"" +
           ", \"up\": " + (health.up() ? "true" : "false") +
           ", \"connects\": " + std::to_string(health.connects()) +
           ", \"reconnects\": " + std::to_string(health.reconnects()) + ", \"longestDownS\": " +
           number(static_cast<double>(health.longestDown(now)) / kSeconds) +
           ", \"roundTripMedianMs\": " + number(static_cast<double>(trips.median) / kMillis) +
           ", \"roundTripWorstMs\": " + number(static_cast<double>(trips.worst) / kMillis) +
           ", \"roundTrips\": " + std::to_string(trips.count) +
           ", \"bytesPerSecond\": " + number(rates.bytesPerSecond) +
           ", \"dataLogPacketsPerSecond\": " + number(rates.dataLogPacketsPerSecond) +
           ", \"sinceConnect\": " + countsJson(health.sinceConnect) +
           ", \"total\": " + countsJson(health.total) + "}";
}

std::string linkHealthText(const LinkHealth& health, Micros now, const std::string& transport) {
    const auto trips = health.roundTrips();
    const auto rates = health.rates(now);
    const LinkCounts& s = health.sinceConnect;
    const LinkCounts& t = health.total;
    // The format carries the unit and must hold exactly one floating-point conversion; number and
    // unit together are cut at 31 characters.
    auto one = [](double value, const char* format) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    // Ends the line itself: 3 and 17 give "3 (17 in all)".
    auto pair = [](std::uint64_t since, std::uint64_t total) {
        return std::to_string(since) + " (" + std::to_string(total) + " in all)\n";
    };
    // Short lines: the workbench shows them in a narrow panel.
    return "link:        " + (transport.empty() ? std::string("none") : transport) + ", " +
           std::to_string(health.reconnects()) + " reconnects\n" + "longest gap: " +
           one(static_cast<double>(health.longestDown(now)) / kSeconds, "%.1f s\n") +
           "round trip:  " + one(static_cast<double>(trips.median) / kMillis, "%.1f ms, worst ") +
           one(static_cast<double>(trips.worst) / kMillis, "%.1f ms\n") +
           "traffic:     " + one(rates.bytesPerSecond / 1000, "%.1f kB/s, ") +
           one(rates.dataLogPacketsPerSecond, "%.0f packets/s\n") +
           "CRC errors:  " + pair(s.headerCrcFailures, t.headerCrcFailures) +
           "NACKs:       " + pair(s.nacks(), t.nacks()) +
           "time-outs:   " + pair(s.responseTimeouts, t.responseTimeouts);
}

}  // namespace rovanta
