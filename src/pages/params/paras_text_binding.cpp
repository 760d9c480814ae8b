// The page's inputs bound to the parameter set: text rows, dropdowns and the +/- entries. Every
// entry goes to the Motor at once as an edit of the operator; an input shows the edited set.

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

#include "base/localizations.h"
#include "base/notifier.h"
#include "motor/motor.h"
#include "motor/parameter_meaning.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_widgets.h"
#include "ui/num_change_widget.h"
#include "ui/size_fit.h"

namespace rovanta {

using namespace paras;

namespace {

std::int64_t integerOf(const ParameterMap& set, int id) {
    const Number* n = set.find(id);
    if (!n)
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(n))
        return *i;
    return static_cast<std::int64_t>(std::get<double>(*n));
}

}  // namespace

std::int64_t ParasPage::editedInteger(int id) const {
    return integerOf(_motor.editedParameters(), id);
}

std::int64_t ParasPage::driveInteger(int id) const {
    return integerOf(_motor.driveParameters(), id);
}

void ParasPage::addTextRow(QVBoxLayout* rows, QWidget* frame, const TextRow& r) {
    QHBoxLayout* line = row(rows, shown(r.label), frame);
    line->addWidget(textInput(r), 1);
    addUnit(line, shown(r.unit), frame);
}

QLineEdit* ParasPage::textInput(const TextRow& row) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromStdString(rowObjectName(row)));
    edit->setProperty("rowInput", true);
    edit->setPlaceholderText(shown(row.hint));
    edit->setMinimumHeight(ipx(kRowHeight));
    edit->setMinimumWidth(ipx(40));
    edit->setInputMethodHints(row.decimals >= 0 ? Qt::ImhFormattedNumbersOnly
                                                : Qt::ImhPreferNumbers);
    _bindings.push_back({&row, edit, false, std::nullopt});
    // The row's mark sits inside the input, at its end: the row is as wide as before. The two
    // narrow inputs of the voltage limits would lose their digits to it and go without.
    if (row.id >= 0 && row.id != 22 && row.id != 23) {
        QAction* mark = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        mark->setObjectName("rowMark");
        mark->setVisible(false);
        _markActions.emplace_back(row.id, mark);
    }
    const std::size_t index = _bindings.size() - 1;
    // textEdited, not textChanged: showing a stored value is no entry.
    connect(edit, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { onTextEdited(_bindings[index], text); });
    connect(edit, &QLineEdit::returnPressed, this,
            [this, index] { finishEditing(_bindings[index]); });
    edit->installEventFilter(this);
    return edit;
}

QComboBox* ParasPage::dropdown(const char* name, std::span<const Choice> choices, PageText hint,
                               std::function<void(std::int64_t)> chosen) {
    auto* box = new PageComboBox(this);
    box->setObjectName(name);
    narrow(box);
    box->setPlaceholderText(shown(hint));
    box->setFocusPolicy(Qt::StrongFocus);
    for (const Choice& c : choices) box->addItem(shown(c.text));
    box->setCurrentIndex(-1);
    std::vector<std::int64_t> values;
    for (const Choice& c : choices) values.push_back(c.value);
    connect(box, &QComboBox::activated, this,
            [this, values, chosen = std::move(chosen)](int index) {
                if (index < 0 || static_cast<std::size_t>(index) >= values.size())
                    return;
                chosen(values[static_cast<std::size_t>(index)]);
                refresh();
            });
    return box;
}

void ParasPage::writeParameter(int id, std::int64_t value) {
    // The pole pairs and the gear ratio count: zero or below means nothing to the drive.
    ParameterMap candidate = _motor.editedParameters();
    candidate.set(id, value);
    if (auto fault = meaningFault(candidate, id)) {
        _services.notifier.warningToast(meaningFaultText(_services.texts, candidate, *fault));
        // A button press shows the stored value again at once; typing keeps its text until the
        // input is left.
        for (NumChangeWidget* w : {_polePairs, _gearRatio})
            if (w && !w->input()->hasFocus())
                w->setValue(static_cast<int>(editedInteger(w == _polePairs ? 0 : 17)));
        return;
    }
    _motor.editParameter(id, value);
}

void ParasPage::editRow(const TextRow& row, const ParameterMap& set) {
    for (int id : {row.id, row.secondId})
        if (const Number* value = id >= 0 ? set.find(id) : nullptr)
            _motor.editParameter(id, *value);
}

void ParasPage::onTextEdited(Binding& binding, const QString& text) {
    PreferencesStore* prefs = _services.prefs.get();
    // The entry works on the edited set; the row's values then go to the Motor as edits.
    ParameterMap set = _motor.editedParameters();
    if (!binding.editStart)
        binding.editStart = snapshotRow(*binding.row, set, prefs);
    const EntryOutcome outcome = applyEntry(*binding.row, text.toStdString(), set, prefs);
    binding.refused = outcome == EntryOutcome::refused;
    markRefused(binding.edit, binding.refused);
    if (binding.refused || outcome == EntryOutcome::segmentsTooLarge)
        // A refusal puts the row back as it was when typing began ("256" typed key by key has
        // stored 2 and 25 on its way).
        restoreRow(*binding.row, *binding.editStart, set, prefs);
    editRow(*binding.row, set);
    if (outcome == EntryOutcome::segmentsTooLarge) {
        _services.notifier.warningToast(_services.texts.toLocal("必须是小于256的整数"));
        showStored(binding);
        refresh(false);
    }
    refreshMarks();
}

void ParasPage::finishEditing(Binding& binding) {
    if (binding.refused)
        _services.notifier.warningToast(refusalText(_services.texts, *binding.row,
                                                    binding.edit->text().toStdString(),
                                                    _motor.editedParameters()));
    showStored(binding);
}

void ParasPage::showStored(Binding& binding) {
    binding.refused = false;
    binding.editStart.reset();
    markRefused(binding.edit, false);
    const QString text = QString::fromStdString(
        displayText(*binding.row, _motor.editedParameters(), _services.prefs.get()));
    if (binding.edit->text() != text)
        binding.edit->setText(text);
}

bool ParasPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (Binding& b : _bindings)
            if (b.edit == watched)
                finishEditing(b);
        for (NumChangeWidget* w : {_polePairs, _gearRatio})
            if (w && w->input() == watched)
                refresh(false);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace rovanta
