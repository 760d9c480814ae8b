/*
 * Keeps one row of state per parameter id and turns it into what a page shows. A write passes
 * through writing() and then confirmed(), and reads may arrive at any point through driveRead().
 * These three set the row's mark, which view() combines with the pending edit at drawing time
 * without changing anything. The toast is built from the same confirmation outcome but does not
 * touch the rows.
 */
#include "motor/parameter_row_state.h"

#include "base/localizations.h"
#include "base/text_forms.h"
#include "motor/parameter_file.h"

namespace rovanta {

void ParameterRowTracker::driveRead(const ParameterMap& drive) {
    for (const auto& [id, value] : drive) {
        Row& row = _rows[id];
        // A change is marked only against an earlier value and outside a write. Between writing()
        // and confirmed() a new value is stored without a mark, since the write itself may have
        // caused it.
        if (_read && row.drive && !row.beingWritten &&
            !sameAtDrivePrecision(id, *row.drive, value)) {
            row.mark = RowState::changedByDrive;
            // Must come before row.drive is overwritten below, or the old value would be lost.
            row.before = row.drive;
        }
        row.drive = value;
    }
    _read = true;
}

void ParameterRowTracker::writing(const ParameterMap& values) {
    for (const auto& [id, value] : values) {
        Row& row = _rows[id];
        row.beingWritten = true;
        row.mark = RowState::plain;
        row.before.reset();
        row.written = value;
    }
}

void ParameterRowTracker::confirmed(const WriteConfirmation& outcome, Micros now) {
    for (const ParameterCheck& c : outcome.checks) {
        Row& row = _rows[c.id];
        row.beingWritten = false;
        row.written = c.written;
        row.before.reset();
        switch (c.state) {
            case ConfirmState::confirmed:
                row.mark = RowState::confirmed;
                row.confirmedAt = now;
                row.drive = c.drive;
                break;
            case ConfirmState::differs:
                row.mark = RowState::differs;
                row.drive = c.drive;
                break;
            case ConfirmState::notRead:
                // No value came back, so row.drive keeps what an earlier read gave; view() leaves
                // it out for this mark.
                row.mark = RowState::notRead;
                break;
        }
    }
}

RowView ParameterRowTracker::view(int id, const std::optional<Number>& pending, Micros now) const {
    const auto found = _rows.find(id);
    const Row* row = found == _rows.end() ? nullptr : &found->second;
    const std::optional<Number> drive = row ? row->drive : std::nullopt;
    // With no drive value known, a pending edit cannot be compared and counts as edited.
    if (pending && (!drive || !sameAtDrivePrecision(id, *pending, *drive)))
        return {RowState::edited, drive, std::nullopt};
    if (!row)
        return {};
    switch (row->mark) {
        case RowState::differs:
            return {RowState::differs, row->drive, row->written};
        case RowState::notRead:
            return {RowState::notRead, std::nullopt, row->written};
        case RowState::changedByDrive:
            return {RowState::changedByDrive, row->drive, row->before};
        case RowState::confirmed:
            if (now - row->confirmedAt < kConfirmationShownFor)
                return {RowState::confirmed, row->drive, std::nullopt};
            return {};
        default:
            return {};
    }
}

std::optional<Micros> ParameterRowTracker::confirmationEndsAt(Micros now) const {
    std::optional<Micros> last;
    for (const auto& entry : _rows) {
        const Row& row = entry.second;
        if (row.mark != RowState::confirmed)
            continue;
        const Micros end = row.confirmedAt + kConfirmationShownFor;
        // Strict, to match view(): a mark set at 10 s shows until just before 14 s, and at 14 s
        // both treat it as over.
        if (end > now && (!last || end > *last))
            last = end;
    }
    return last;
}

ConfirmationToast confirmationToast(const CBLocalizations& texts,
                                    const WriteConfirmation& outcome) {
    if (outcome.allConfirmed()) {
        return {true, filledText(texts.toLocal("%1个参数已写入并确认"),
                                 {std::to_string(outcome.checks.size())})};
    }
    std::string differing, unread;
    for (const ParameterCheck& c : outcome.checks) {
        if (c.state == ConfirmState::differs)
            differing += (differing.empty() ? "" : ", ") + paramName(c.id);
        else if (c.state == ConfirmState::notRead)
            unread += (unread.empty() ? "" : ", ") + paramName(c.id);
    }
    // With no checks at all, 0 == 0 would pass for "none read back", hence the test for empty.
    // When every check is unread, one sentence replaces the list of names.
    if (!outcome.checks.empty() && outcome.count(ConfirmState::notRead) == outcome.checks.size()) {
        return {false, texts.toLocal("未能读回参数, 写入未确认")};
    }
    std::string text;
    if (!differing.empty())
        text = filledText(texts.toLocal("读回的值不同: %1"), {differing});
    if (!unread.empty())
        text += (text.empty() ? "" : "; ") + filledText(texts.toLocal("未能读回: %1"), {unread});
    return {false, text};
}

}  // namespace rovanta
