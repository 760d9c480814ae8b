#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/number.h"
#include "motor/parameters.h"

namespace rovanta {

class Motor;

// --- confirming a write by reading it back ---
//
// A drive answers a configuration write with one status byte for the whole set, which says only
// that it took the command: a value may still be stored rounded (a real becomes a 32-bit float),
// clamped to what the drive allows, or not at all. Reading all 44 back and comparing each with
// what was written is the only way to know what the drive holds.

// What the read-back tells of one written parameter.
enum class ConfirmState {
    confirmed,  // the drive holds what was written, at its precision
    differs,    // the drive holds another value (`drive`)
    notRead,    // the read-back brought no value for it (no answer, a refusal, a short reply)
};

struct ParameterCheck {
    int id = 0;
    Number written;
    // What the drive sent back; nothing when the parameter was not read.
    std::optional<Number> drive;
    ConfirmState state = ConfirmState::notRead;
};

// One parameter: confirmed when `readBack` holds the written value as the drive keeps it (reals
// compared as 32-bit floats: 0.1 written, 0.10000000149011612 read back is confirmed), differs
// when it holds another, not read when there is none.
[[nodiscard]] ParameterCheck checkParameter(int id, const Number& written,
                                            const std::optional<Number>& readBack);

// Every parameter of `written`, in map order, against the values read back (nothing: the
// read-back failed as a whole and every parameter is not read).
[[nodiscard]] std::vector<ParameterCheck> checkParameters(
    const ParameterMap& written, const std::optional<ParameterMap>& readBack);

// The checks in one state, in map order.
[[nodiscard]] std::vector<ParameterCheck> checksIn(const std::vector<ParameterCheck>& checks,
                                                   ConfirmState state);
// The names of the parameters not confirmed, in map order, separated by ", ".
[[nodiscard]] std::string unconfirmedNames(const std::vector<ParameterCheck>& checks);

// What a write and its read-back came to.
struct WriteConfirmation {
    // The write's answer: 0 taken, another status refused (15: no link, nothing was sent), nothing
    // when no answer came in time.
    std::optional<int> writeStatus;
    // The read-back's answer, likewise; nothing also when no read-back was sent.
    std::optional<int> readStatus;
    // All 44 parameters in map order, each confirmed, differing or not read.
    std::vector<ParameterCheck> checks;

    [[nodiscard]] bool written() const { return writeStatus == 0; }
    [[nodiscard]] std::size_t count(ConfirmState state) const;
    // Written, read back, and every value confirmed.
    [[nodiscard]] bool allConfirmed() const;
};

// A write with its read-back that heard nothing within this time gives up: every parameter not
// yet read is not read. Each of its two commands is answered or timed out by the link well within
// it.
inline constexpr Micros kWriteConfirmTimeout = 10 * kSeconds;

// Writes `values` to the drive (they go into the Motor's map first, as the write sends the whole
// map), then reads all 44 back and checks each against what was written. The read-back follows
// the write whatever its answer, unless the link is down: a write that timed out may still have
// reached the drive, and one the drive refused shows what it kept instead. The Motor's map then
// holds the drive's values, as after every read.
//
// The status checker is held meanwhile, so that no re-synchronising read lands between the write
// and the read-back; if it ran before, it runs again afterwards and re-synchronises at its next
// tick. The Motor reports refusals and a missing link itself (_onError), but shows no success
// toast for the write: the caller says how it ended. `done` is called exactly once, unless the
// Motor goes first. Event loop thread.
void writeAndConfirm(Motor& motor, const ParameterMap& values,
                     std::function<void(const WriteConfirmation&)> done);

}  // namespace rovanta
