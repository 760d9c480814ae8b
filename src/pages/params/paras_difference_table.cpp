/*
 * Builds, fills and sizes a read-only table of three columns that sets the drive's parameter
 * values beside those of another set. makeDifferenceTable() comes first and gives an empty table
 * at full height. fillDifferenceTable() may then run repeatedly, as it replaces both rows and
 * headers. It leaves the height alone, so a caller that wants the table to fit its rows also calls
 * fitDifferenceTableHeight().
 */
#include "pages/params/paras_difference_table.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <string>
#include <utility>

#include "base/localizations.h"
#include "motor/parameters.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

// Design sizes, in px.
constexpr double kRowHeight = 24;
// Both the starting height and the upper limit when fitting.
constexpr std::size_t kRowsShown = 8;

void setHeaders(QTableWidget* table, const CBLocalizations& texts, const char* otherColumn) {
    table->setHorizontalHeaderLabels({QString::fromStdString(texts.toLocal("参数")),
                                      QString::fromStdString(texts.toLocal("电机")),
                                      QString::fromStdString(texts.toLocal(otherColumn))});
}

}  // namespace

QTableWidget* makeDifferenceTable(QWidget* parent, const CBLocalizations& texts,
                                  const char* otherColumn) {
    auto* table = new QTableWidget(0, 3, parent);
    table->setObjectName("differences");
    setHeaders(table, texts, otherColumn);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(ipx(kRowHeight));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call above, which sets the mode of all columns and would undo this one.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->setTextElideMode(Qt::ElideMiddle);
    // A real wrapped at its point would show as "0...".
    table->setWordWrap(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    // The fitted height has no room for a horizontal bar.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitDifferenceTableHeight(table, kRowsShown);
    return table;
}

void fillDifferenceTable(QTableWidget* table, const CBLocalizations& texts,
                         const std::vector<ParameterDifference>& differences,
                         const char* otherColumn) {
    // Deletes the old items but keeps the headers.
    table->clearContents();
    table->setRowCount(static_cast<int>(differences.size()));
    setHeaders(table, texts, otherColumn);
    for (std::size_t i = 0; i < differences.size(); ++i) {
        const ParameterDifference& d = differences[i];
        // Shown text and tool tip, in the column order of setHeaders().
        const std::pair<std::string, std::string> cells[] = {
            {paramName(d.id), paramName(d.id)},
            {driveValueText(d.id, d.drive), formatNumber(d.drive)},
            {driveValueText(d.id, d.file), formatNumber(d.file)}};
        for (int at = 0; at < 3; ++at) {
            const auto& [shown, exact] = cells[at];
            auto* item = new QTableWidgetItem(QString::fromStdString(shown));
            item->setToolTip(QString::fromStdString(exact));
            // The table takes ownership of the item.
            table->setItem(static_cast<int>(i), at, item);
        }
    }
}

void fitDifferenceTableHeight(QTableWidget* table, std::size_t rows) {
    // 0 rows give 1, 5 give 5 and 20 give 8.
    const int shown = static_cast<int>(std::clamp<std::size_t>(rows, 1, kRowsShown));
    // The size hint is usable before the table was ever laid out; the frame counts at top and
    // bottom.
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() + shown * ipx(kRowHeight) +
                          2 * table->frameWidth());
}

}  // namespace rovanta
