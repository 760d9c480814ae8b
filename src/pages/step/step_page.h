#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/signal.h"
#include "motor/step_recording.h"
#include "motor/step_run.h"
#include "pages/step/step_view.h"

class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QBoxLayout;

namespace rovanta {

class CBLocalizations;
class Motor;
class Notifier;

// What the step page keeps for the session, beyond the page itself: the earlier steps of each loop
// and the saver that keeps every step as a recording (its files are finished after the page went).
// Made once by the program; loop thread.
struct StepBench {
    StepBench(EventLoop& loop, DesktopServices& desktop,
              std::unique_ptr<FileJobQueue> jobs = nullptr)
        : saver(loop, desktop, std::move(jobs)) {}
    StepOverlay overlay;
    StepSaver saver;
};

// What the page learns from the home screen.
struct StepPageInputs {
    // The loop picked at first: the present control mode's.
    StepLoop loop = StepLoop::speed;
    // The target the home screen holds now for a loop, in the loop's unit.
    std::function<double(StepLoop)> presentTarget;
};

// The step page: a step on the running motor and its response. The operator picks the loop, the
// target (within the drive's limit, StepRun::limitOf) and the hold (50 to 5000 ms); RUN, enabled
// only with the link up and the motor running (the reason shows otherwise), asks for a
// confirmation that names the step, then runs it (StepRun) with CANCEL at hand. Esc on the page
// stops the motor (the emergency stop of the step); closing the page during a step cancels it,
// back to the previous target. Every end is said on the page and in a toast; a step that brought
// data is saved as a recording (StepSaver) and the page says where.
//
// The chart shows the response and the reference (ms from the step), the marks of 10 %, 90 % and
// the settling point of the newest step, and up to four earlier steps of the same loop in other
// colours; the table beside it gives each step's figures in its colour, and the record rate of
// the newest with the clock it came from. Upright the table stands below the chart; lying, right
// of it.
//
// GUI thread; the motor, bench, texts, loop and notifier must outlive the page.
class StepPage : public QWidget {
    Q_OBJECT
public:
    StepPage(Motor& motor, StepBench& bench, const CBLocalizations& texts, EventLoop& loop,
             Notifier& notifier, StepPageInputs inputs, QWidget* parent = nullptr);
    // Cancels a step in progress: the drive goes back to the previous target.
    ~StepPage() override;

    // BACK was pressed; the owner closes the page.
    std::function<void()> onClose;

    [[nodiscard]] StepLoop loop() const;
    void setLoop(StepLoop loop);
    void setTarget(double target);
    void setHoldMs(int ms);
    // The step the controls describe now.
    [[nodiscard]] StepRequest request() const;
    // RUN: the reason as a warning when it cannot run, otherwise the confirmation.
    void requestRun();
    // The confirmation on screen, if any.
    [[nodiscard]] QMessageBox* confirmation() const { return _confirm; }
    [[nodiscard]] bool running() const;
    void cancelStep();
    void emergencyStop();
    // The page's last word: running, how the last step ended, where it was saved.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool isPortrait() const { return _portrait; }
    // Its parts by object name: "stepBack", "stepTitle", "stepClear", "stepLoop", "stepTarget",
    // "stepHold", "stepRun", "stepCancel", "stepPresent", "stepWhy", "stepStatus", "stepChart",
    // "stepFigures", "stepRate".

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLoopChanged();
    // The target's range from the drive's limit, and the present target beside it.
    void refreshLimits();
    void refreshPresent();
    void refreshRunState();
    void refreshChart();
    void placeMarkLabels();
    void refreshFigures();
    void placeBody();
    void start(const StepRequest& request);
    void onStepDone(const StepOutcome& outcome);
    void setStatus(const std::string& text);
    [[nodiscard]] QString local(const char* text) const;

    Motor& _motor;
    StepBench& _bench;
    const CBLocalizations& _texts;
    EventLoop& _loop;
    Notifier& _notifier;
    StepPageInputs _inputs;
    std::unique_ptr<StepRun> _run;
    bool _closing = false;
    bool _portrait = true;
    bool _placed = false;

    QToolButton* _back = nullptr;
    QToolButton* _clear = nullptr;
    QComboBox* _loopBox = nullptr;
    QDoubleSpinBox* _target = nullptr;
    QLabel* _unit = nullptr;
    QSpinBox* _hold = nullptr;
    QPushButton* _runButton = nullptr;
    QPushButton* _cancelButton = nullptr;
    QLabel* _present = nullptr;
    QLabel* _why = nullptr;
    QLabel* _status = nullptr;
    QCustomPlot* _plot = nullptr;
    QWidget* _figures = nullptr;
    QGridLayout* _figureGrid = nullptr;
    QLabel* _rate = nullptr;
    QBoxLayout* _body = nullptr;
    QWidget* _side = nullptr;
    QString _statusText;
    QPointer<QMessageBox> _confirm;
    std::vector<StepMark> _marks;

    Signal<>::Connection _onStatus, _onParameters;
    Signal<bool>::Connection _onLink;
};

}  // namespace rovanta
