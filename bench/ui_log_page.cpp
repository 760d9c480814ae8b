// What the debug log page adds every 500 ms: one refresh that takes in 50 new records while the
// logger keeps 5000 (the operator scrolled up, so the oldest 50 are trimmed at the same time).
// The page's model copies only what is new since its last refresh; for comparison, the refresh
// that copies the whole list with logMsgs() and resets a model with it. The 50 log calls between
// refreshes are not timed.

#include <QAbstractListModel>

#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "pages/log/log_list_model.h"
#include "records/debug_logger.h"

namespace {

using namespace rovanta;

constexpr int kKept = 5000;
constexpr int kNewPerRefresh = 50;

void fillLog() {
    DebugLogger::clear();
    DebugLogger::resetLevel(LogLevel::info);
    DebugLogger::setLogAtBottom(false);  // 5000 kept
    for (int n = 0; n < kKept; ++n)
        DebugLogger::i("retrieveRuntimeStatus() timeout " + std::to_string(n));
}

void logNew(int& counter) {
    for (int n = 0; n < kNewPerRefresh; ++n)
        DebugLogger::i("startMotor()=" + std::to_string(++counter));
}

// The whole list copied and shown anew at every refresh.
class CopyingModel : public QAbstractListModel {
public:
    void refresh() {
        beginResetModel();
        _rows = DebugLogger::logMsgs();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return QString::fromStdString(_rows[static_cast<std::size_t>(index.row())].msg);
    }

private:
    std::deque<LogRecord> _rows;
};

void BM_RefreshNewRecordsOnly(benchmark::State& state) {
    fillLog();
    LogListModel model;
    model.refresh();
    int counter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        logNew(counter);
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.refresh());
    }
    if (model.rowCount() != kKept)
        state.SkipWithError("the model does not hold what the logger keeps");
    DebugLogger::clear();
    DebugLogger::setLogAtBottom(true);
}
BENCHMARK(BM_RefreshNewRecordsOnly)->Unit(benchmark::kMicrosecond);

void BM_RefreshCopyingLogMsgs(benchmark::State& state) {
    fillLog();
    CopyingModel model;
    model.refresh();
    int counter = 0;
    for (auto _ : state) {
        state.PauseTiming();
        logNew(counter);
        state.ResumeTiming();
        model.refresh();
    }
    if (model.rowCount() != kKept)
        state.SkipWithError("the model does not hold what the logger keeps");
    DebugLogger::clear();
    DebugLogger::setLogAtBottom(true);
}
BENCHMARK(BM_RefreshCopyingLogMsgs)->Unit(benchmark::kMicrosecond);

}  // namespace
