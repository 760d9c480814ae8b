#pragma once

#include <cstddef>
#include <vector>

#include "motor/parameter_file.h"

class QTableWidget;
class QWidget;

namespace rovanta {

class CBLocalizations;

// The table of the dialogs that show a set of differences (the load preview, the restore offer,
// the history): the parameter's name, the drive's value and the other set's (`otherColumn`, a
// text of the localisation table), with no rows yet. Rows 24 px high, the name column as wide as
// its widest name, a long value elided in its middle.
[[nodiscard]] QTableWidget* makeDifferenceTable(QWidget* parent, const CBLocalizations& texts,
                                                const char* otherColumn);
// Fills the table with `differences`, reals as the floats the drive holds and the exact texts in
// the tool tips.
void fillDifferenceTable(QTableWidget* table, const CBLocalizations& texts,
                         const std::vector<ParameterDifference>& differences,
                         const char* otherColumn);
// Makes the table as high as its header and `rows` rows, at least one and at most eight: more
// rows scroll.
void fitDifferenceTableHeight(QTableWidget* table, std::size_t rows);

}  // namespace rovanta
