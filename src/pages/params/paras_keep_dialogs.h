#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "motor/parameter_file.h"
#include "motor/parameter_history.h"

class QListWidget;
class QLabel;
class QPushButton;
class QTableWidget;

namespace rovanta {

class CBLocalizations;

// After a firmware update, when the restarted drive holds other parameters than the backup read
// before it: what differs, over "保留" (keep the drive's) and "恢复" (restore the backup). Shown
// without blocking the loop; `done` hears true only for "恢复". Deletes itself when it closes.
// GUI thread.
class ParameterRestoreDialog : public QDialog {
    Q_OBJECT
public:
    static ParameterRestoreDialog* ask(QWidget* parent, const CBLocalizations& texts,
                                       const QString& backupName,
                                       const std::vector<ParameterDifference>& differences,
                                       std::function<void(bool)> done);
    [[nodiscard]] QTableWidget* table() const { return _table; }
    [[nodiscard]] QPushButton* restoreButton() const { return _restore; }
    [[nodiscard]] QPushButton* keepButton() const { return _keep; }

private:
    ParameterRestoreDialog(QWidget* parent, const CBLocalizations& texts, const QString& backupName,
                           const std::vector<ParameterDifference>& differences);
    QTableWidget* _table = nullptr;
    QPushButton* _restore = nullptr;
    QPushButton* _keep = nullptr;
};

// One set of the history with what a load of it would change.
struct HistoryItem {
    HistoryEntry entry;
    HistoryPreview preview;
};

// The history of parameter sets, newest first: each set's kind and time; the chosen one's
// differences from the drive's values below, so a load is seen before it is made. "载入" loads
// the chosen set (only one that differs and can be loaded); "取消" closes. `done` hears the chosen
// item, or nothing. Deletes itself when it closes. GUI thread.
class ParameterHistoryDialog : public QDialog {
    Q_OBJECT
public:
    static ParameterHistoryDialog* ask(QWidget* parent, const CBLocalizations& texts,
                                       std::vector<HistoryItem> items,
                                       std::function<void(std::optional<HistoryItem>)> done);
    [[nodiscard]] QListWidget* list() const { return _list; }
    [[nodiscard]] QTableWidget* table() const { return _table; }
    [[nodiscard]] QLabel* summary() const { return _summary; }
    [[nodiscard]] QPushButton* loadButton() const { return _load; }

    // The line of one item in the list: "备份  2026-12-16 07:15:02".
    [[nodiscard]] static QString itemText(const CBLocalizations& texts, const HistoryEntry& entry);

private:
    ParameterHistoryDialog(QWidget* parent, const CBLocalizations& texts,
                           std::vector<HistoryItem> items);
    void choose(int row);

    const CBLocalizations& _texts;
    std::vector<HistoryItem> _items;
    QListWidget* _list = nullptr;
    QLabel* _summary = nullptr;
    QTableWidget* _table = nullptr;
    QPushButton* _load = nullptr;
    QPushButton* _cancel = nullptr;
};

}  // namespace rovanta
