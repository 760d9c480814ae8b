#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <string>

#include "motor/parameter_row_state.h"

namespace rovanta {

class CBLocalizations;

// The small mark beside a parameter row that says what the row's value is: nothing while it is the
// drive's; a dot while it is edited here and not yet written; a tick, for a while, once written and
// read back equal; a cross when the drive read back another value; a ring when the read-back
// brought none; a triangle when the drive changed it by itself.

// The mark as a filled outline, fitted into the largest square centred in `box`; empty for a
// plain row.
[[nodiscard]] QPainterPath rowMarkPath(RowState state, const QRectF& box);
// The mark's colour.
[[nodiscard]] QColor rowMarkColour(RowState state);
// The tool tip of a row in `state`, in the interface's language: what was written and what the
// drive holds ("The drive holds 10 (written: 20)"); empty for a plain row.
[[nodiscard]] std::string rowMarkToolTip(const CBLocalizations& texts, int id, const RowView& view);

// The mark as an icon of `side` logical pixels (empty for a plain row), for a text input's end.
[[nodiscard]] QIcon rowMarkIcon(RowState state, int side, double pixelRatio);

// The mark as a widget: a fixed square that paints its path and shows the tool tip. GUI thread.
class RowMark : public QWidget {
    Q_OBJECT
public:
    explicit RowMark(QWidget* parent = nullptr);
    // Repaints only when the state changes.
    void show(RowState state, const QString& toolTip);
    [[nodiscard]] RowState state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RowState _state = RowState::plain;
};

}  // namespace rovanta
