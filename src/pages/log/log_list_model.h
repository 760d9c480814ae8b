#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <vector>

#include "records/debug_logger.h"

namespace rovanta {

// The debug logger's records as a list, oldest first, brought up to date by refresh(). A refresh
// copies only the records stored since the last one (by their running numbers) and drops from
// the front what the logger has trimmed or cleared meanwhile, as row insertions and removals:
// never a reset, so a view keeps its place. GUI thread.
//
// Defined in this header so the benchmarks, which link the widget libraries only, can measure it.
class LogListModel : public QAbstractListModel {
public:
    enum Role {
        levelRole = Qt::UserRole + 1,  // QString, the level letter ("W"); empty when missing
        timestampRole,                 // QString
        numberRole,                    // qulonglong, the record's running number
    };

    explicit LogListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Takes in what the logger stored and trimmed since the last call; true when rows changed.
    bool refresh() {
        _fresh.clear();
        const LogNumbers numbers = DebugLogger::recordsSince(_next, _fresh);
        bool changed = false;
        // Rows below the logger's oldest number are gone there: trimmed, or all of them cleared.
        const std::uint64_t gone =
            numbers.oldest > _first ? std::min<std::uint64_t>(numbers.oldest - _first, _rows.size())
                                    : 0;
        if (gone > 0) {
            beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
            _rows.erase(_rows.begin(), _rows.begin() + static_cast<std::ptrdiff_t>(gone));
            _first += gone;
            endRemoveRows();
            changed = true;
        }
        // recordsSince skips what was trimmed before this reader ever saw it.
        if (_rows.empty())
            _first = std::max(_next, numbers.oldest);
        if (!_fresh.empty()) {
            const int from = static_cast<int>(_rows.size());
            beginInsertRows({}, from, from + static_cast<int>(_fresh.size()) - 1);
            _rows.insert(_rows.end(), std::make_move_iterator(_fresh.begin()),
                         std::make_move_iterator(_fresh.end()));
            endInsertRows();
            changed = true;
        }
        _next = numbers.next;
        return changed;
    }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return {};
        const LogRecord& r = _rows[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return QString::fromStdString(r.msg);
            case levelRole:
                return QString::fromStdString(r.level);
            case timestampRole:
                return QString::fromStdString(r.timestamp);
            case numberRole:
                return QVariant::fromValue<qulonglong>(_first +
                                                       static_cast<std::uint64_t>(index.row()));
            default:
                return {};
        }
    }

    [[nodiscard]] const LogRecord& record(int row) const {
        return _rows.at(static_cast<std::size_t>(row));
    }
    // The running number of the first row (of the next record to come when there is none).
    [[nodiscard]] std::uint64_t firstNumber() const { return _first; }

private:
    std::deque<LogRecord> _rows;
    std::uint64_t _first = 0;       // running number of _rows.front()
    std::uint64_t _next = 0;        // the first number not yet asked for
    std::vector<LogRecord> _fresh;  // kept between refreshes so its buffer is reused
};

}  // namespace rovanta
