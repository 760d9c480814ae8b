/*
 * Puts two window-modal questions about parameter sets: whether to restore a backup that differs
 * from the drive, and which saved set to load. Both are started by a static ask(), which builds
 * the dialog, opens it and returns at once; the answer reaches `done` through QDialog::finished.
 * dialogColumn() gives both the same style and heading, and the constructors add the rest below
 * it. In the history, list rows and _items share one index, and choose() keeps summary, table and
 * load button in step with the selected row.
 */
#include "pages/params/paras_keep_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "base/localizations.h"
#include "pages/params/paras_difference_table.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

// Design sizes, in px.
constexpr double kWidth = 470;
constexpr double kRowHeight = 24;
constexpr int kHistoryRowsShown = 6;

QString local(const CBLocalizations& texts, const char* text) {
    return QString::fromStdString(texts.toLocal(text));
}

// Set on the dialog, so it reaches the child widgets too; the buttons need no sheet of their own,
// and the disabled colour shows when choose() turns the load button off.
const char* kDialogStyle =
    "QDialog { background: #F5F5F5; color: #202020; }"
    "QLabel { background: transparent; color: #202020; }"
    "QTableWidget, QListWidget { background: #FFFFFF; color: #202020; gridline-color: #E0E0E0;"
    " border: 1px solid #E0E0E0; }"
    "QListWidget::item:selected { background: #D6E8FF; color: #202020; }"
    "QHeaderView::section { background: #EEEEEE; color: #505050; border: none;"
    " padding: 2px 6px; font-weight: bold; }"
    "QPushButton { color: #2F90FF; font-weight: bold; padding: 6px 12px; border: none; }"
    "QPushButton:disabled { color: #A0A0A0; }";

// Call it once per dialog and first: the layout installs itself on the dialog, and what the caller
// adds to the returned column lands below the heading.
QVBoxLayout* dialogColumn(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(ipx(kWidth));
    dialog->setStyleSheet(kDialogStyle);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(ipx(24), ipx(20), ipx(24), ipx(12));
    column->setSpacing(ipx(12));
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName("dialogTitle");
    QFont f = heading->font();
    f.setPixelSize(ipx(18));
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    return column;
}

// Translates the pattern before the count goes in, so a translation may put %1 wherever its word
// order needs it.
QString countText(const CBLocalizations& texts, const char* pattern, std::size_t count) {
    return QString::fromStdString(filledText(texts.toLocal(pattern), {std::to_string(count)}));
}

}  // namespace

// --- the restore offer ---

ParameterRestoreDialog* ParameterRestoreDialog::ask(
    QWidget* parent, const CBLocalizations& texts, const QString& backupName,
    const std::vector<ParameterDifference>& differences, std::function<void(bool)> done) {
    auto* dialog = new ParameterRestoreDialog(parent, texts, backupName, differences);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished also comes for Escape and the window's close button, with a result other than
    // Accepted, so `done` hears false unless the restore button was used.
    connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
    dialog->open();
    return dialog;
}

ParameterRestoreDialog::ParameterRestoreDialog(QWidget* parent, const CBLocalizations& texts,
                                               const QString& backupName,
                                               const std::vector<ParameterDifference>& differences)
    : QDialog(parent) {
    setObjectName("parameterRestoreDialog");
    QVBoxLayout* column = dialogColumn(this, local(texts, "升级后参数已改变"));
    auto* body = new QLabel(
        countText(texts, "%1个参数与升级前的备份不同:", differences.size()) + "\n" + backupName,
        this);
    body->setObjectName("dialogText");
    body->setWordWrap(true);
    column->addWidget(body);
    _table = makeDifferenceTable(this, texts, "备份");
    fillDifferenceTable(_table, texts, differences, "备份");
    // Fitted once, since the rows don't change after this; the history's table is refilled with
    // each choice and is not fitted.
    fitDifferenceTableHeight(_table, differences.size());
    column->addWidget(_table);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _keep = new QPushButton(local(texts, "保留"), this);
    _restore = new QPushButton(local(texts, "恢复"), this);
    for (QPushButton* b : {_keep, _restore}) {
        // Push buttons in a dialog are auto-default otherwise, and Enter would press one; a
        // restore should take a deliberate click.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(_restore, &QPushButton::clicked, this, &QDialog::accept);
    connect(_keep, &QPushButton::clicked, this, &QDialog::reject);
}

// --- the history ---

QString ParameterHistoryDialog::itemText(const CBLocalizations& texts, const HistoryEntry& entry) {
    const char* kind = entry.kind == HistoryKind::backup   ? "备份"
                       : entry.kind == HistoryKind::loaded ? "已载入"
                                                           : "已导出";
    // The stamp up to the seconds, with a blank for the "T": the milliseconds tell nobody apart.
    QString stamp = QString::fromStdString(entry.stamp.substr(0, 19));
    stamp.replace(10, 1, ' ');
    // Only a full stamp has both places: in one such as "2026-12-16T07-15-02" index 10 was the T,
    // and 13 and 16 are the separators, which gives "2026-12-16 07:15:02". A shorter one is shown
    // without the colons.
    if (stamp.size() == 19) {
        stamp[13] = ':';
        stamp[16] = ':';
    }
    return local(texts, kind) + "  " + stamp;
}

ParameterHistoryDialog* ParameterHistoryDialog::ask(
    QWidget* parent, const CBLocalizations& texts, std::vector<HistoryItem> items,
    std::function<void(std::optional<HistoryItem>)> done) {
    auto* dialog = new ParameterHistoryDialog(parent, texts, std::move(items));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        if (!done)
            return;
        // Read here because the dialog still exists while finished is emitted; WA_DeleteOnClose
        // only schedules its deletion. The row is -1 when nothing is selected, hence the range
        // check before the index.
        const int row = dialog->_list->currentRow();
        if (result == QDialog::Accepted && row >= 0 &&
            row < static_cast<int>(dialog->_items.size()))
            done(dialog->_items[static_cast<std::size_t>(row)]);
        else
            done(std::nullopt);
    });
    dialog->open();
    return dialog;
}

// Keeps a reference to `texts`, unlike the restore dialog, because choose() translates again on
// each selection; it must outlive the dialog.
ParameterHistoryDialog::ParameterHistoryDialog(QWidget* parent, const CBLocalizations& texts,
                                               std::vector<HistoryItem> items)
    : QDialog(parent), _texts(texts), _items(std::move(items)) {
    setObjectName("parameterHistoryDialog");
    QVBoxLayout* column = dialogColumn(this, local(texts, "参数历史"));
    _list = new QListWidget(this);
    _list->setObjectName("history");
    for (const HistoryItem& item : _items) _list->addItem(itemText(texts, item.entry));
    _list->setFixedHeight(kHistoryRowsShown * ipx(kRowHeight) + 2 * _list->frameWidth());
    column->addWidget(_list);
    _summary = new QLabel(this);
    _summary->setObjectName("dialogText");
    _summary->setWordWrap(true);
    column->addWidget(_summary);
    _table = makeDifferenceTable(this, texts, "文件");
    column->addWidget(_table);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(local(texts, "取消"), this);
    _load = new QPushButton(local(texts, "载入"), this);
    for (QPushButton* b : {_cancel, _load}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(_load, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) { choose(row); });
    if (_items.empty())
        _summary->setText(local(texts, "没有保存的参数"));
    else
        _list->setCurrentRow(0);
    // Needed for an empty history, where no row change is signalled: choose(-1) empties the table
    // and disables the load button but leaves the summary text set above. For a filled one it
    // repeats row 0 with the same result.
    choose(_list->currentRow());
}

void ParameterHistoryDialog::choose(int row) {
    if (row < 0 || row >= static_cast<int>(_items.size())) {
        fillDifferenceTable(_table, _texts, {}, "文件");
        _load->setEnabled(false);
        return;
    }
    const HistoryItem& item = _items[static_cast<std::size_t>(row)];
    const HistoryPreview& p = item.preview;
    QString text = QString::fromStdString(item.entry.name) + "\n";
    if (!p.ok())
        text += local(_texts, "参数文件有误: ") +
                QString::fromStdString(parameterFileErrorText(_texts, *p.error));
    else if (p.differences.empty())
        text += local(_texts, "参数文件与当前参数相同");
    else
        text += countText(_texts, "将改变%1个参数:", p.differences.size());
    _summary->setText(text);
    fillDifferenceTable(_table, _texts, p.ok() ? p.differences : std::vector<ParameterDifference>{},
                        "文件");
    // A set equal to the drive's values is valid yet cannot be loaded, as it would change nothing;
    // a click on the load button thus implies a loadable item.
    _load->setEnabled(p.ok() && !p.differences.empty());
}

}  // namespace rovanta
