// The "数据存储" tab: the recording switch and the list of the recorded data-log files with its
// OPEN, MAIL, SHARE and DELETE buttons.

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "pages/params/paras_controls.h"
#include "pages/params/paras_page.h"
#include "pages/params/paras_widgets.h"
#include "records/recording_file.h"
#include "ui/size_fit.h"

namespace rovanta {

using namespace paras;

namespace {

const QColor kLogButtonGlyph(Qt::white);

}  // namespace

// Creates the widgets and keeps pointers to them in members. refreshLogList() uses those pointers
// without a check, so this has to run before the first refresh of the list.
QWidget* ParasPage::buildDataTab() {
    auto* content = new QWidget;
    QVBoxLayout* column = tabColumn(content);

    Card storage =
        card(glyphPicture(ParasGlyph::save, devicePixelRatioF()), local("存储选项"), content);
    auto* line = new QHBoxLayout;
    line->addWidget(textLabel(local("指标LOG存储"), storage.frame), 1);
    _logSwitch = new QCheckBox(storage.frame);
    _logSwitch->setObjectName("logSwitch");
    _logSwitch->setChecked(_logEnabled);
    line->addWidget(_logSwitch);
    storage.rows->addLayout(line);
    // clicked() comes from a press and not from setChecked(), so setting the box from code does
    // not run this handler.
    connect(_logSwitch, &QCheckBox::clicked, this, [this](bool on) {
        // The field changes first, so that refresh() and the callback both run with the new value
        // in place.
        _logEnabled = on;
        refresh(false);
        if (_inputs.onLogEnabledChanged)
            _inputs.onLogEnabledChanged(on);
    });
    column->addWidget(storage.frame);

    column->addWidget(buildLogCard(content));
    column->addLayout(buildLogButtons(content));
    endTab(column);
    return content;
}

// The card holds both the "no files" text and the scrolling list; refreshLogList() shows one of
// the two and sets the card's height to match.
QWidget* ParasPage::buildLogCard(QWidget* content) {
    _logCard = new QFrame(content);
    _logCard->setObjectName("logCard");
    auto* cardColumn = new QVBoxLayout(_logCard);
    cardColumn->setContentsMargins(0, ipx(4), 0, ipx(4));
    _noLogFiles = textLabel(local("没有LOG文件!"), _logCard, "noLogFiles");
    _noLogFiles->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(_noLogFiles);
    _logListHolder = new QWidget;
    auto* listColumn = new QVBoxLayout(_logListHolder);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // The stretch stays the last item: refreshLogList() inserts the entries at 0, 1, 2... ahead of
    // it, so a short list keeps to the top instead of spreading over the height.
    listColumn->addStretch(1);
    _logList = scrolling(_logListHolder, _logCard);
    _logList->setObjectName("logList");
    cardColumn->addWidget(_logList, 1);
    return _logCard;
}

QHBoxLayout* ParasPage::buildLogButtons(QWidget* content) {
    auto* buttons = new QHBoxLayout;
    const double ratio = devicePixelRatioF();
    // Puts a stretch before its button. With the one added after the last button, the four buttons
    // get five equal gaps.
    auto logButton = [&](ParasGlyph glyph, const char* text, const char* name) {
        auto* b = new QToolButton(content);
        b->setObjectName(name);
        b->setProperty("logButton", true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(QIcon(parasGlyphPixmap(glyph, kLogButtonGlyph, ipx(24), ratio)));
        b->setIconSize(QSize(ipx(24), ipx(24)));
        b->setText(local(text));
        b->setCursor(Qt::PointingHandCursor);
        buttons->addStretch(1);
        buttons->addWidget(b);
        return b;
    };
    _open = logButton(ParasGlyph::document, "打开", "openButton");
    _mail = logButton(ParasGlyph::mail, "邮件", "mailButton");
    _shareFiles = logButton(ParasGlyph::share, "分享", "shareFilesButton");
    _delete = logButton(ParasGlyph::remove, "删除", "deleteButton");
    buttons->addStretch(1);
    connect(_open, &QToolButton::clicked, this, [this] {
        // The selection is read at the press, not when the button is built. The size test also
        // keeps front() from being called on an empty selection.
        const std::vector<std::string> paths = _state.selectedPaths();
        if (paths.size() == 1 && _inputs.onOpenRecording)
            _inputs.onOpenRecording(paths.front());
    });
    connect(_mail, &QToolButton::clicked, this, [this] {
        if (_inputs.onMailLogFiles)
            _inputs.onMailLogFiles(_state.selectedPaths());
    });
    connect(_shareFiles, &QToolButton::clicked, this, [this] {
        if (_inputs.onShareLogFiles)
            _inputs.onShareLogFiles(_state.selectedPaths());
    });
    connect(_delete, &QToolButton::clicked, this, [this] { _state.deleteSelected(); });
    return buttons;
}

// Brings the card in line with _state. The entries are rebuilt only when the paths or their order
// changed; otherwise the same widgets stay and just their selection and the buttons are updated,
// so a tap that only selects does not replace the entry it came from.
void ParasPage::refreshLogList() {
    const auto& files = _state.logFiles;
    const bool empty = files.empty();
    _noLogFiles->setVisible(empty);
    _logList->setVisible(!empty);
    _logCard->setFixedHeight(ipx(empty ? kEmptyLogCard : kLogCard));

    // Sizes are compared first, which keeps the index valid in both lists. Entries {a, b} against
    // files {b} differ at once and the loop does not run; against {b, a} it stops at i = 0.
    bool sameFiles = _logEntries.size() == files.size();
    for (std::size_t i = 0; sameFiles && i < files.size(); ++i)
        sameFiles = _logEntries[i]->path() == files[i];
    auto* layout = static_cast<QVBoxLayout*>(_logListHolder->layout());
    if (!sameFiles) {
        // Entries go later, not now: the one tapped may still be in its own signal.
        for (LogFileEntry* e : _logEntries) {
            // The old entry exists until the event loop deletes it. Left in the layout it would
            // keep its row and shift the indices used for the new entries below.
            layout->removeWidget(e);
            e->hide();
            e->deleteLater();
        }
        _logEntries.clear();
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& path = files[i];
            auto* entry = new LogFileEntry(path, ParasPageState::fileNameOf(path), ipx(kLogEntry),
                                           _logListHolder);
            entry->setObjectName("logEntry");
            layout->insertWidget(static_cast<int>(i), entry);
            _logEntries.push_back(entry);
            // The tap keeps the index, which holds because a changed list gets new entries here.
            // The long press keeps its own copy of the path, as its dialog names one file whatever
            // becomes of the list.
            new LongPress(
                entry, _services.loop, [this, i] { _state.toggleSelection(i); },
                [this, path] { askDeleteFile(path); });
        }
    }
    // There may be fewer flags than files, and a file without a flag counts as not selected: with
    // three files and two flags, entry 2 is shown unselected and nothing is read past the end.
    for (std::size_t i = 0; i < files.size(); ++i)
        _logEntries[i]->setSelected(i < _state.logFileSelected.size() && _state.logFileSelected[i]);
    const bool any = _state.hasSelection();
    for (QToolButton* b : {_mail, _shareFiles, _delete}) b->setEnabled(any);
    // One recording at a time opens in the viewer; an events file beside it is not one.
    const std::vector<std::string> selected = _state.selectedPaths();
    // The size test comes first, so front() is read only when there is exactly one path.
    _open->setEnabled(selected.size() == 1 && isRecordingPath(selected.front()));
}

// Without the callback the answer is false: no file counts as held.
bool ParasPage::isBeingRecorded(const std::string& path) const {
    // The files of the run going on, not the switch: switched off and on while the motor runs,
    // the logger still holds the run's file and writes its events.
    return _inputs.recorderHoldsFile && _inputs.recorderHoldsFile(path);
}

// Runs on a long press of an entry. A file the state refuses gets no dialog. The dialog does not
// block, so the answer comes after this method has returned: the lambda therefore holds a copy of
// the path, and goes through _guard because it uses the page.
void ParasPage::askDeleteFile(const std::string& path) {
    if (_state.refuseIfRecorded(path))
        return;
    ConfirmDialog::ask(this, local("温馨提示"), local("确认删除指标LOG文件?"), local("是"),
                       local("否"), false, _guard.wrap([this, path](bool yes) {
                           if (yes)
                               _state.deleteFile(path);
                       }));
}

}  // namespace rovanta
