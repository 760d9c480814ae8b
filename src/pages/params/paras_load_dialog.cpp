/*
 * Shows what loading a parameters file would change and asks for consent, then words the result of
 * the load. ask() builds the dialog from the differences, opens it and returns at once; the answer
 * comes back through `done`. showParameterLoadOutcome() is a separate step for after the load and
 * shares nothing with the dialog but the ParameterDifference type.
 */
#include "pages/params/paras_load_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

#include "base/localizations.h"
#include "base/notifier.h"
#include "pages/params/paras_difference_table.h"
#include "ui/size_fit.h"

namespace rovanta {

namespace {

// Design sizes, in px.
constexpr double kWidth = 470;  // room for a name and two widened 32-bit reals

QString local(const CBLocalizations& texts, const char* text) {
    return QString::fromStdString(texts.toLocal(text));
}

}  // namespace

ParameterLoadDialog* ParameterLoadDialog::ask(QWidget* parent, const CBLocalizations& texts,
                                              const QString& fileName,
                                              const std::vector<ParameterDifference>& differences,
                                              std::function<void(bool)> done) {
    auto* dialog = new ParameterLoadDialog(parent, texts, fileName, differences);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // `done` moves into the handler and lives as long as the dialog, its context object; an empty
    // function is allowed and simply isn't called.
    connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
    // open(), not exec(): the dialog is window-modal and the event loop goes on.
    dialog->open();
    return dialog;
}

ParameterLoadDialog::ParameterLoadDialog(QWidget* parent, const CBLocalizations& texts,
                                         const QString& fileName,
                                         const std::vector<ParameterDifference>& differences)
    : QDialog(parent) {
    setObjectName("parameterLoadDialog");
    const QString title = local(texts, "载入参数文件？");
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(ipx(kWidth));
    setStyleSheet(
        "QDialog { background: #F5F5F5; color: #202020; }"
        "QLabel { background: transparent; color: #202020; }"
        "QTableWidget { background: #FFFFFF; color: #202020; gridline-color: #E0E0E0;"
        " border: 1px solid #E0E0E0; }"
        "QHeaderView::section { background: #EEEEEE; color: #505050; border: none;"
        " padding: 2px 6px; font-weight: bold; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ipx(24), ipx(20), ipx(24), ipx(12));
    column->setSpacing(ipx(12));

    auto* heading = new QLabel(title, this);
    heading->setObjectName("dialogTitle");
    QFont f = heading->font();
    f.setPixelSize(ipx(18));
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);

    const std::string count = std::to_string(differences.size());
    QString summary = QString::fromStdString(texts.toLocal("将改变%1个参数:"));
    // Filled in after the translation: 3 differences turn "将改变%1个参数:" into "将改变3个参数:" where the
    // text stays untranslated.
    summary.replace(QStringLiteral("%1"), QString::fromStdString(count));
    auto* body = new QLabel(fileName + "\n" + summary, this);
    body->setObjectName("dialogText");
    body->setWordWrap(true);
    column->addWidget(body);

    _table = makeDifferenceTable(this, texts, "文件");
    fillDifferenceTable(_table, texts, differences, "文件");
    // The dialog has no member for `differences`; the rows are filled once, so the height can be
    // fitted to their number right away.
    fitDifferenceTableHeight(_table, differences.size());
    column->addWidget(_table);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _no = new QPushButton(local(texts, "取消"), this);
    _yes = new QPushButton(local(texts, "确定"), this);
    for (QPushButton* b : {_no, _yes}) {
        b->setFlat(true);
        // Enter would otherwise press an auto-default button and could load the file unread.
        b->setAutoDefault(false);
        b->setStyleSheet("QPushButton { color: #2F90FF; font-weight: bold; padding: 6px 12px; }");
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    // accept() and reject() set the result that ask()'s handler turns into true or false; Escape
    // goes through reject() as well.
    connect(_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(_no, &QPushButton::clicked, this, &QDialog::reject);
}

void showParameterLoadOutcome(Notifier& notifier, const CBLocalizations& texts,
                              const ParameterLoadOutcome& outcome) {
    using Result = ParameterLoadOutcome::Result;
    switch (outcome.result) {
        case Result::loaded:
            notifier.successToast(texts.toLocal("参数文件已载入"));
            return;
        case Result::readBackDiffers: {
            // front() needs an entry, so readBackDiffers must come with at least one difference;
            // only the first is named, further ones get no mention.
            const ParameterDifference& d = outcome.differences.front();
            // The drive's value stands on the left: a drive holding 3 where the file has 5 ends
            // the text with "= 3 ≠ 5".
            notifier.warningToast(texts.toLocal("参数读回不一致: ") + paramName(d.id) + " = " +
                                  formatNumber(d.drive) + " ≠ " + formatNumber(d.file));
            return;
        }
        case Result::writeFailed:
        case Result::readBackFailed:
            // Both failures look the same here. A set status means the failure has been reported
            // already, and a second toast would repeat it; only without one is there a warning.
            if (!outcome.status)
                notifier.warningToast(texts.toLocal("载入参数文件失败"));
            return;
    }
}

}  // namespace rovanta
