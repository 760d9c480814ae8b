#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/lifetime.h"
#include "base/signal.h"
#include "pages/params/paras_page_state.h"
#include "pages/params/paras_rows.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace rovanta {

class LogFileEntry;
class Motor;
class NumChangeWidget;
class ParameterTrust;
class PortComboBox;
class RowMark;
class RoundActionButton;
class SerialPortApi;

// What the home page hands the parameters page when the panel opens; fixed for one opening.
struct ParasPageInputs {
    int initialTabIndex = 0;  // 0 "电机参数", 1 "驱动参数", 2 "数据存储"
    bool logEnabled = true;   // the recording switch; the page keeps its own copy
    std::function<void(bool)> onLogEnabledChanged;
    std::function<void(const std::vector<std::string>&)> onMailLogFiles;
    std::function<void(const std::vector<std::string>&)> onShareLogFiles;
    // True for a file the data logger holds open to write (its CSV file or that file's events
    // file): such a file cannot be deleted from the list, whatever the recording switch says.
    std::function<bool(const std::string& path)> recorderHoldsFile;
    // "打开" on the one selected recording: the home page shows it in the recording viewer.
    std::function<void(const std::string& path)> onOpenRecording;
};

// The drive's configuration editor, the home page's left side panel: a title with the drive's
// name and version, three tabs ("电机参数", "驱动参数", "数据存储") and the floating SHARE,
// UPDATE and SYNC buttons (a long press on SYNC offers the reset).
//
// Every edit goes at once into the Motor's `parameters` (or the preferences for the ramp
// durations and the serial port); nothing reaches the drive until SYNC. The page keeps no copy of
// a value: refresh() shows every value anew from the Motor and the store. It runs whenever the
// Motor reports (parameters read, link state, status poll) and after every choice in a dropdown.
// The input that has the focus is left as typed, so a refresh never rewrites a number half-way
// through typing; it shows the stored value when its editing ends. A number the drive cannot hold
// (beyond 32 bits, or not finite) is refused with the row's hint and stored nowhere.
//
// GUI thread. The Motor, its loop, texts, notifier and desktop services, and `ports` must outlive
// the page. The page is made when the panel opens and deleted when it closes.
class ParasPage : public QWidget {
    Q_OBJECT
public:
    // The panel's width, in design pixels.
    static constexpr double kPanelWidth = 280;

    ParasPage(Motor& motor, SerialPortApi& ports, ParasPageInputs inputs, QWidget* parent = nullptr,
              std::unique_ptr<FileJobQueue> fileJobs = nullptr);
    ~ParasPage() override;

    // Shows every value anew; `listPorts` also lists the serial ports again.
    void refresh(bool listPorts = true);

    // --- what the tests reach ---
    [[nodiscard]] ParasPageState& state() { return _state; }
    [[nodiscard]] QTabBar* tabBar() const { return _tabs; }
    [[nodiscard]] QLabel* titleLabel() const { return _title; }
    [[nodiscard]] QLabel* deviceLabel() const { return _device; }
    // The text input of a row of motorTabRows() or driveTabRows().
    [[nodiscard]] QLineEdit* input(const TextRow& row) const;
    [[nodiscard]] NumChangeWidget* polePairs() const { return _polePairs; }
    [[nodiscard]] NumChangeWidget* gearRatio() const { return _gearRatio; }
    [[nodiscard]] QComboBox* phaseOrderBox() const { return _phaseOrder; }
    [[nodiscard]] QComboBox* busBox() const { return _bus; }
    [[nodiscard]] QComboBox* canProtocolBox() const { return _canProtocol; }
    [[nodiscard]] QComboBox* positionLoopBox() const { return _positionLoop; }
    [[nodiscard]] QComboBox* trajectoryBox() const { return _trajectory; }
    [[nodiscard]] QComboBox* serialPortBox() const;
    [[nodiscard]] QLabel* firstEncoderLabel() const { return _firstEncoder; }
    [[nodiscard]] QLabel* secondEncoderLabel() const { return _secondEncoder; }
    [[nodiscard]] QLabel* zeroLabel() const { return _zero; }
    [[nodiscard]] QLabel* positionLabel() const { return _position; }
    [[nodiscard]] QPushButton* autoIdentifyButton() const { return _autoIdentify; }
    [[nodiscard]] QPushButton* calibrateButton() const { return _calibrate; }
    [[nodiscard]] QPushButton* secondEncoderResetButton() const { return _secondReset; }
    [[nodiscard]] QPushButton* zeroButton() const { return _setZero; }
    [[nodiscard]] RoundActionButton* shareButton() const { return _share; }
    [[nodiscard]] RoundActionButton* loadButton() const { return _load; }
    [[nodiscard]] RoundActionButton* updateButton() const { return _update; }
    [[nodiscard]] RoundActionButton* syncButton() const { return _sync; }
    [[nodiscard]] QCheckBox* logSwitch() const { return _logSwitch; }
    [[nodiscard]] const std::vector<LogFileEntry*>& logEntries() const { return _logEntries; }
    [[nodiscard]] QLabel* noLogFilesLabel() const { return _noLogFiles; }
    [[nodiscard]] QWidget* logCard() const { return _logCard; }
    [[nodiscard]] QToolButton* openButton() const { return _open; }
    [[nodiscard]] QToolButton* mailButton() const { return _mail; }
    [[nodiscard]] QToolButton* shareFilesButton() const { return _shareFiles; }
    [[nodiscard]] QToolButton* deleteButton() const { return _delete; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Binding {
        const TextRow* row;
        QLineEdit* edit;
        bool refused = false;                  // the text is a number the drive cannot hold
        std::optional<RowSnapshot> editStart;  // the row's values when typing began
    };

    QWidget* buildMotorTab();
    QWidget* buildDriveTab();
    QWidget* buildDataTab();
    QWidget* buildFloatingButtons();
    QLineEdit* textInput(const TextRow& row);
    QComboBox* dropdown(std::span<const Choice> choices, PageText hint,
                        std::function<void(std::int64_t)> chosen);
    void onTextEdited(Binding& binding, const QString& text);
    void finishEditing(Binding& binding);
    void showStored(Binding& binding);
    void refreshSerialPorts();
    void refreshLogList();
    void writeParameter(int id, std::int64_t value);
    void runCalibration(std::function<void()> reset);
    void pickFirmware();
    // LOAD: a parameters file picked, read, compared with the Motor's values and, once the
    // operator confirms the differences, loaded into the drive.
    void pickParameterFile();
    void previewParameterFile(const std::string& path, const ParameterFileParse& file);
    void askReset();
    // The mark beside the row of parameter `id`, kept up to date by refreshMarks().
    RowMark* markFor(int id);
    void refreshMarks();
    void askDeleteFile(const std::string& path);
    [[nodiscard]] QString local(const char* text) const;
    [[nodiscard]] QString shown(PageText text) const;
    [[nodiscard]] bool isBeingRecorded(const std::string& path) const;

    Motor& _motor;
    SerialPortApi& _ports;
    ParasPageInputs _inputs;
    bool _logEnabled;
    ParasPageState _state;

    QLabel* _title = nullptr;
    QLabel* _device = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _pages = nullptr;
    std::vector<Binding> _bindings;
    NumChangeWidget* _polePairs = nullptr;
    NumChangeWidget* _gearRatio = nullptr;
    QComboBox* _phaseOrder = nullptr;
    QComboBox* _bus = nullptr;
    QComboBox* _canProtocol = nullptr;
    QComboBox* _positionLoop = nullptr;
    QComboBox* _trajectory = nullptr;
    PortComboBox* _serialPort = nullptr;
    QLabel* _firstEncoder = nullptr;
    QLabel* _secondEncoder = nullptr;
    QLabel* _zero = nullptr;
    QLabel* _position = nullptr;
    QPushButton* _autoIdentify = nullptr;
    QPushButton* _calibrate = nullptr;
    QPushButton* _secondReset = nullptr;
    QPushButton* _setZero = nullptr;
    QWidget* _floating = nullptr;
    RoundActionButton* _share = nullptr;
    RoundActionButton* _load = nullptr;
    RoundActionButton* _update = nullptr;
    RoundActionButton* _sync = nullptr;
    QCheckBox* _logSwitch = nullptr;
    QWidget* _logCard = nullptr;
    QScrollArea* _logList = nullptr;
    QWidget* _logListHolder = nullptr;
    QLabel* _noLogFiles = nullptr;
    std::vector<LogFileEntry*> _logEntries;
    QToolButton* _open = nullptr;
    QToolButton* _mail = nullptr;
    QToolButton* _shareFiles = nullptr;
    QToolButton* _delete = nullptr;

    // What the rows' marks show and what SYNC, UPDATE, SHARE and LOAD keep; lives on the window.
    ParameterTrust* _trust = nullptr;
    std::vector<std::pair<int, RowMark*>> _marks;        // beside the +/- entries
    std::vector<std::pair<int, QAction*>> _markActions;  // inside the text inputs

    // Calibration steps still to come; cancelled when the page goes.
    std::vector<TimerId> _calibrationTimers;
    // Dialogs and file picks may answer after the page has gone.
    LifeGuard _guard;
    Signal<>::Connection _onParameters, _onRuntime;
    Signal<bool>::Connection _onLinkState;
};

}  // namespace rovanta
