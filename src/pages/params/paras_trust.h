#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/lifetime.h"
#include "base/signal.h"
#include "motor/parameter_keeper.h"
#include "motor/parameter_row_state.h"
#include "records/data_logger.h"

class QWidget;

namespace rovanta {

class CBLocalizations;
class DesktopServices;
class EventLoop;
class Motor;
class Notifier;

// What the trust in the parameters speaks and saves through, handed in by the page.
struct ParameterTrustServices {
    EventLoop& loop;
    const CBLocalizations& texts;
    Notifier& notifier;
    DesktopServices& desktop;
};

// What makes the parameters page's values trustworthy, kept for the whole run on the window
// (the page comes and goes with its panel): the row marks of every read and confirmed write, the
// confirmed SYNC with its one toast, the backup before a firmware update with the offer to
// restore it afterwards, and the history of parameter sets.
//
// GUI thread. The Motor must outlive the window.
class ParameterTrust : public QObject {
    Q_OBJECT
public:
    // The window's one ParameterTrust, made at the first call.
    static ParameterTrust& of(QWidget* window, Motor& motor, ParameterTrustServices services);

    ParameterTrust(QWidget* window, Motor& motor, ParameterTrustServices services,
                   std::unique_ptr<FileJobQueue> jobs = nullptr);
    ~ParameterTrust() override;

    // Run after the marks may have changed (a read, a confirmation, a confirmation's end).
    std::function<void()> onChanged;

    [[nodiscard]] const ParameterRowTracker& rows() const { return _rows; }
    [[nodiscard]] RowView rowView(int id, const std::optional<Number>& pending) const;

    // SYNC: writes `values` (the Motor's map with the operator's edits), reads all back and ends
    // with one toast: how many were confirmed, or which differ.
    void sync(const ParameterMap& values);
    // A load from a file or the history: as SYNC, and the set is kept in the history.
    void load(const ParameterMap& values);
    // The parameters went out in a file (SHARE): the set is kept in the history too.
    void exported(const ParameterMap& values);
    // A load of `written` (all 44, as sent) by another road (the page's LOAD of a file): its
    // read-back is no change of the drive's own; once it ended, the rows show what the drive read
    // back (nothing read when `readBack` is empty), and a confirmed set is kept in the history.
    void loading(const ParameterMap& written);
    void loaded(const ParameterMap& written, const std::optional<ParameterMap>& readBack);

    // UPDATE: reads the parameters into a backup, then runs `update`. When they cannot be read
    // the operator is asked whether to go on without one. Once the restarted drive is back, what
    // differs from the backup is listed with the offer to restore it.
    void beforeUpdate(std::function<void()> update);

    // The history, newest first, each set previewed against the drive's values; a chosen set is
    // loaded.
    void openHistory();

private:
    void confirmed(const WriteConfirmation& outcome);
    void restartSeen(const std::vector<ParameterDifference>& differences);
    void changed();

    QPointer<QWidget> _window;
    Motor& _motor;
    ParameterTrustServices _services;
    ParameterRowTracker _rows;
    ParameterKeeper _keeper;
    std::unique_ptr<FileJobQueue> _jobs;
    TimerHandle _confirmationEnd;
    Signal<>::Connection _onParameters;
    LifeGuard _guard;
};

}  // namespace rovanta
