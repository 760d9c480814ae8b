#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/number.h"
#include "motor/parameter_confirm.h"
#include "motor/parameters.h"

namespace rovanta {

class CBLocalizations;

// --- what a parameter row says of its value ---
//
// An operator who edits the configuration wants to see, row by row, whether a value is the
// drive's, only typed here, written and confirmed, or refused by the drive in some way. The
// tracker below remembers what the reads and the confirmed writes told; the row's state is worked
// out when the row is drawn, from that and the operator's pending edit.

enum class RowState {
    plain,           // as the drive holds it
    edited,          // edited here and not yet written
    confirmed,       // written and read back equal (shown for a while after the write)
    differs,         // written, but read back different: `drive` holds the drive's value
    notRead,         // written, but the read-back brought no value for it
    changedByDrive,  // the drive holds another value than at the read before, unasked
};

struct RowView {
    RowState state = RowState::plain;
    // differs: the drive's value; changedByDrive: its new value.
    std::optional<Number> drive;
    // differs and notRead: the value written; changedByDrive: the drive's value before.
    std::optional<Number> other;
};

// How long a row shows its confirmation after the write.
inline constexpr Micros kConfirmationShownFor = 4 * kSeconds;

// Remembers, per parameter, what the reads and the confirmed writes of the drive said. Every
// parameter starts plain. Holds no link: the page hands it each read and each confirmation.
class ParameterRowTracker {
public:
    // A set read from the drive. A parameter that reads otherwise than at the read before, and
    // was not being written meanwhile, was changed by the drive itself; the first read only
    // learns the values.
    void driveRead(const ParameterMap& drive);
    // A write of these values begins: their read-back is no change of the drive's own.
    void writing(const ParameterMap& values);
    // The write's confirmation, at `now`: each parameter confirmed, differing or not read.
    void confirmed(const WriteConfirmation& outcome, Micros now);

    // The row of `id` at `now`, with the operator's pending edit (nothing when none). An edit that
    // equals the drive's value is no edit. An edit outranks what the drive said; a confirmation
    // shows for kConfirmationShownFor, the other marks until the next write.
    [[nodiscard]] RowView view(int id, const std::optional<Number>& pending, Micros now) const;

    // When the last confirmation mark goes out, for a redraw then; nothing when none shows.
    [[nodiscard]] std::optional<Micros> confirmationEndsAt(Micros now) const;

private:
    struct Row {
        std::optional<Number> drive;   // the latest value read
        std::optional<Number> before;  // changedByDrive: the value it had
        RowState mark = RowState::plain;
        std::optional<Number> written;
        Micros confirmedAt = 0;
        bool beingWritten = false;
    };
    std::map<int, Row> _rows;
    bool _read = false;
};

// The one toast a confirmed write ends with, in the interface's language: "44 parameters written
// and confirmed", or the names of the rows that differ or were not read back. `ok` tells a
// success toast from a warning.
struct ConfirmationToast {
    bool ok = false;
    std::string text;
};
[[nodiscard]] ConfirmationToast confirmationToast(const CBLocalizations& texts,
                                                  const WriteConfirmation& outcome);

}  // namespace rovanta
