/*
 * Follows parameter sets on their way to the drive, shows how the write was confirmed, and keeps
 * history files and a backup around updates. sync, load and a restore mark their rows, start the
 * write and end in confirmed; loading and loaded do the same for a write that the caller carries
 * out. File work is pushed to _jobs with copies of its data, and a result that needs the window
 * comes back through the event loop. Callbacks into this object are wrapped by _guard, which the
 * destructor revokes first.
 */
#include "pages/params/paras_trust.h"

#include <QWidget>

#include <utility>

#include "base/desktop_services.h"
#include "base/localizations.h"
#include "base/notifier.h"
#include "motor/motor.h"
#include "motor/parameter_history.h"
#include "pages/params/paras_controls.h"
#include "pages/params/paras_keep_dialogs.h"
#include "pages/params/paras_page_state.h"
#include "records/debug_logger.h"

namespace rovanta {

namespace {

QString local(const CBLocalizations& texts, const char* text) {
    return QString::fromStdString(texts.toLocal(text));
}

}  // namespace

// The window owns the object as its Qt child, so all callers with the same window share one set of
// row marks. When one is found, the motor and services passed in are not used.
ParameterTrust& ParameterTrust::of(QWidget* window, Motor& motor, ParameterTrustServices services) {
    if (auto* found = window->findChild<ParameterTrust*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new ParameterTrust(window, motor, services);
}

ParameterTrust::ParameterTrust(QWidget* window, Motor& motor, ParameterTrustServices services,
                               std::unique_ptr<FileJobQueue> jobs)
    : QObject(window),
      _window(window),
      _motor(motor),
      _services(services),
      _keeper(motor, services.loop, services.desktop),
      _jobs(std::move(jobs)) {
    // A caller may hand in its own queue; without one, jobs run on a ThreadFileJobQueue.
    if (!_jobs)
        _jobs = std::make_unique<ThreadFileJobQueue>();
    // The drive may have been read before this object existed, and no event will repeat that, so
    // the rows start from the set the motor holds now.
    _rows.driveRead(_motor.driveParameters());
    _onParameters = _motor.events.parametersRetrieved.connect([this] {
        _rows.driveRead(_motor.driveParameters());
        changed();
    });
}

ParameterTrust::~ParameterTrust() {
    // Revoked before the queue is joined, so that a callback still under way cannot reach an
    // object that is being taken down.
    _guard.revoke();
    _jobs.reset();  // joined while the members its results would reach still stand
}

RowView ParameterTrust::rowView(int id, const std::optional<Number>& pending) const {
    // The present time is part of the question because confirmation marks expire: the same row can
    // look different later without any new value.
    return _rows.view(id, pending, _services.loop.now());
}

void ParameterTrust::changed() {
    if (onChanged)
        onChanged();
}

void ParameterTrust::sync(const ParameterMap& values) {
    // The rows are marked before the write begins; the other way round, an early confirmation
    // could be overwritten by the "writing" state.
    _rows.writing(values);
    changed();
    _motor.writeAndConfirm(values,
                           _guard.wrap([this](const WriteConfirmation& o) { confirmed(o); }));
}

void ParameterTrust::load(const ParameterMap& values) {
    _rows.writing(values);
    changed();
    _motor.writeAndConfirm(values, _guard.wrap([this](const WriteConfirmation& o) {
        confirmed(o);
        // A set enters the history as loaded only once the whole write is confirmed; a partial
        // write ends with the message from confirmed.
        if (!o.allConfirmed())
            return;
        if (const auto documents = _services.desktop.documentsFolder()) {
            // Takes the drive's set as the motor holds it after the write, which need not equal
            // the values passed in. It is copied here because the job runs later and must not
            // touch this object.
            const ParameterMap written = _motor.driveParameters();
            const std::string folder = *documents;
            const Micros now = _services.loop.wallClock();
            _jobs->push([folder, now, written] {
                const HistorySave save =
                    saveParameterHistory(folder, HistoryKind::loaded, now, written);
                if (!save.ok())
                    DebugLogger::w("Parameters history not written, " + save.error);
            });
        }
    }));
}

// Nothing is sent to the drive here, so there are no marks and no confirmation; the exported
// values themselves are filed. Without a documents folder the history is skipped.
void ParameterTrust::exported(const ParameterMap& values) {
    const auto documents = _services.desktop.documentsFolder();
    if (!documents)
        return;
    const std::string folder = *documents;
    const Micros now = _services.loop.wallClock();
    _jobs->push([folder, now, values] {
        const HistorySave save = saveParameterHistory(folder, HistoryKind::exported, now, values);
        if (!save.ok())
            DebugLogger::w("Parameters history not written, " + save.error);
    });
}

// First half of a load whose write is done by the caller: call it before that write starts, and
// loaded when it has ended.
void ParameterTrust::loading(const ParameterMap& written) {
    _rows.writing(written);
    changed();
}

void ParameterTrust::loaded(const ParameterMap& written,
                            const std::optional<ParameterMap>& readBack) {
    // Puts the caller's read-back into the form writeAndConfirm delivers, so the rows treat both
    // routes alike. Without a read-back the comparison is still made, with nothing to compare
    // against.
    const WriteConfirmation outcome{0, readBack ? std::optional<int>(0) : std::nullopt,
                                    checkParameters(written, readBack)};
    // The loop's clock times the marks, while the file further down is stamped with the wall
    // clock.
    const Micros now = _services.loop.now();
    _rows.confirmed(outcome, now);
    if (const auto end = _rows.confirmationEndsAt(now))
        _confirmationEnd.start(_services.loop, *end - now, [this] { changed(); });
    changed();
    if (!outcome.allConfirmed())
        return;
    if (const auto documents = _services.desktop.documentsFolder()) {
        const std::string folder = *documents;
        const Micros at = _services.loop.wallClock();
        _jobs->push([folder, at, written] {
            const HistorySave save = saveParameterHistory(folder, HistoryKind::loaded, at, written);
            if (!save.ok())
                DebugLogger::w("Parameters history not written, " + save.error);
        });
    }
}

void ParameterTrust::confirmed(const WriteConfirmation& outcome) {
    const Micros now = _services.loop.now();
    _rows.confirmed(outcome, now);
    const ConfirmationToast toast = confirmationToast(_services.texts, outcome);
    // A result that is not ok may come without a text, and then no toast appears.
    if (toast.ok)
        _services.notifier.successToast(toast.text);
    else if (!toast.text.empty())
        _services.notifier.warningToast(toast.text);
    // The confirmation marks go out on their own: redraw then.
    if (const auto end = _rows.confirmationEndsAt(now))
        _confirmationEnd.start(_services.loop, *end - now, [this] { changed(); });
    changed();
}

// Returns before the update has begun: the update runs from the backup's callback, or from the
// operator's answer when the backup failed. Declining the question means it is never called.
void ParameterTrust::beforeUpdate(std::function<void()> update) {
    _keeper.backUp(_guard.wrap([this,
                                update = std::move(update)](const ParameterKeeper::Backup& backup) {
        const CBLocalizations& texts = _services.texts;
        // Holds its own copy of the update, because the dialog may answer after this callback has
        // returned.
        auto go = [this, update] {
            // The watch is set before the update starts, so that the restart it causes cannot slip
            // by unseen.
            _keeper.watchRestart(
                _guard.wrap([this](const std::vector<ParameterDifference>& d) { restartSeen(d); }));
            if (update)
                update();
        };
        // The progress panel speaks next; the backup's file is named when it is offered back.
        if (backup.ok()) {
            go();
            return;
        }
        if (!_window)
            return;
        ConfirmDialog::ask(_window, local(texts, "无法读取电机参数, 升级前没有备份。仍然升级？"),
                           QString(), local(texts, "确定"), local(texts, "取消"), true,
                           _guard.wrap([go](bool yes) {
                               if (yes)
                                   go();
                           }));
    }));
}

void ParameterTrust::restartSeen(const std::vector<ParameterDifference>& differences) {
    const CBLocalizations& texts = _services.texts;
    if (differences.empty()) {
        _services.notifier.successToast(texts.toLocal("升级后电机保留了全部参数"));
        return;
    }
    if (!_window)
        return;
    ParameterRestoreDialog::ask(
        _window, texts, QString::fromStdString(ParasPageState::fileNameOf(_keeper.backupPath())),
        differences, _guard.wrap([this](bool restore) {
            // Checked again at the answer, since the dialog may stay open for a while and the
            // backup is dereferenced next.
            if (!restore || !_keeper.backup())
                return;
            _rows.writing(*_keeper.backup());
            changed();
            _keeper.restore(_guard.wrap([this](const WriteConfirmation& o) { confirmed(o); }));
        }));
}

void ParameterTrust::openHistory() {
    const auto documents = _services.desktop.documentsFolder();
    if (!documents)
        return;
    const std::string folder = parameterHistoryFolder(*documents);
    // Copied now, on the caller's side, so that the job can compare the files with the drive's set
    // without reaching into the motor.
    const ParameterMap drive = _motor.driveParameters();
    // The job takes the loop by pointer instead of capturing this, so it can post its result
    // without touching a member.
    EventLoop* loop = &_services.loop;
    auto back = _guard.wrap([this](std::vector<HistoryItem> items) {
        if (!_window)
            return;
        ParameterHistoryDialog::ask(_window, _services.texts, std::move(items),
                                    _guard.wrap([this](std::optional<HistoryItem> chosen) {
                                        // A file whose preview holds no values can be listed but
                                        // not loaded. A chosen one takes the same path as any
                                        // other load, confirmation included.
                                        if (chosen && chosen->preview.values)
                                            load(*chosen->preview.values);
                                    }));
    });
    _jobs->push([folder, drive, loop, back] {
        // Shared so that copies of the posted function refer to one list, which is moved out when
        // the function runs on the loop.
        auto items = std::make_shared<std::vector<HistoryItem>>();
        for (HistoryEntry& entry : listParameterHistory(folder)) {
            // The preview has to be made before the entry is moved on the next step, because it
            // reads the entry's path.
            HistoryPreview preview = previewHistoryFile(entry.path, drive);
            items->push_back({std::move(entry), std::move(preview)});
        }
        loop->post([back, items] { back(std::move(*items)); });
    });
}

}  // namespace rovanta
