#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/lifetime.h"
#include "base/signal.h"
#include "pages/params/paras_page_state.h"
#include "pages/params/paras_rows.h"

class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace rovanta {

class CBLocalizations;
class DesktopServices;
class LogFileEntry;
class Motor;
class Notifier;
class NumChangeWidget;
class ParameterTrust;
class PortComboBox;
class PreferencesStore;
class RoundActionButton;
class RowMark;
class SerialPortApi;

// What the home page hands the parameters page when the panel opens; fixed for one opening.
struct ParasPageInputs {
    int initialTabIndex = 0;  // 0 "电机参数", 1 "驱动参数", 2 "数据存储"
    bool logEnabled = true;   // the recording switch; the page keeps its own copy
    std::function<void(bool)> onLogEnabledChanged;
    std::function<void(const std::vector<std::string>&)> onMailLogFiles;
    std::function<void(const std::vector<std::string>&)> onShareLogFiles;
    // True for a file the recording of the run going on writes (its CSV file or that file's
    // events file): such a file cannot be deleted from the list, whatever the recording switch
    // says.
    std::function<bool(const std::string& path)> recorderHoldsFile;
    // Called just before a file is deleted: the recorder closes a file it still holds from a run
    // that has ended, rather than writing on into a file nobody can see.
    std::function<void(const std::string& path)> recorderLetsGo;
    // "打开" on the one selected recording: the home page shows it in the recording viewer.
    std::function<void(const std::string& path)> onOpenRecording;
};

// The services the page works with, handed over by the composition. All of them outlive the
// page; the loop, the texts, the notifier and the desktop services outlive the Motor too, so a
// firmware update or a parameter load started from the page reports after the panel closed.
struct ParasPageServices {
    EventLoop& loop;
    const CBLocalizations& texts;
    Notifier& notifier;
    DesktopServices& desktop;
    SerialPortApi& ports;
    // The store shared with the Motor: ramp durations, the serial port, firmware options. May be
    // null (nothing is stored then).
    std::shared_ptr<PreferencesStore> prefs;
};

// The drive's configuration editor, the home page's left side panel: a title with the drive's
// name and version, three tabs ("电机参数", "驱动参数", "数据存储") and the floating SHARE, LOAD,
// UPDATE and SYNC buttons (a long press on SYNC offers the reset).
//
// Every edit goes at once to the Motor as an edit of the operator (or to the preferences for the
// ramp durations and the serial port), kept apart from the drive's values; nothing reaches the
// drive until SYNC. The page keeps no copy of a value: refresh() shows every value anew, the
// inputs from the Motor's edited set, the read-only rows (encoders, zero) from the drive's own.
// It runs whenever the Motor reports (parameters read, link state, status poll) and after every
// choice in a dropdown. The input that has the focus is left as typed, so a refresh never
// rewrites a number half-way through typing; it shows the stored value when its editing ends. A
// number the drive cannot hold (beyond 32 bits, or not finite) is refused with the row's hint
// and stored nowhere.
//
// Its widgets carry object names, for the keyboard's shortcuts and for tests: "tabs", "title",
// "device", rowObjectName() of each text input, "polePairs", "gearRatio", "phaseOrder", "bus",
// "canProtocol", "positionLoop", "trajectory", "serialPort", "firstEncoderStatus",
// "secondEncoderStatus", "zeroValue", "positionValue", "autoIdentify", "calibrate",
// "secondEncoderReset", "setZero", "shareButton", "loadButton", "updateButton", "syncButton",
// "logSwitch", "logCard", "logList", "noLogFiles", "openButton", "mailButton",
// "shareFilesButton", "deleteButton".
//
// GUI thread. The Motor and the services must outlive the page. The page is made when the panel
// opens and deleted when it closes.
class ParasPage : public QWidget {
    Q_OBJECT
public:
    // The panel's width, in design pixels.
    static constexpr double kPanelWidth = 280;

    ParasPage(Motor& motor, ParasPageServices services, ParasPageInputs inputs,
              QWidget* parent = nullptr, std::unique_ptr<FileJobQueue> fileJobs = nullptr);
    ~ParasPage() override;

    // Shows every value anew; `listPorts` also lists the serial ports again.
    void refresh(bool listPorts = true);
    // Shows the tab at `index` (0 to 2).
    void showTab(int index);

    // The state of this opening: the log file list and its selection.
    [[nodiscard]] ParasPageState& state() { return _state; }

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

    // --- the frame (paras_page.cpp) ---
    QWidget* buildTitle();
    QTabBar* buildTabs();
    [[nodiscard]] QString local(const char* text) const;
    [[nodiscard]] QString shown(PageText text) const;

    // --- "电机参数" (paras_motor_tab.cpp) ---
    QWidget* buildMotorTab();
    QWidget* buildBasicsCard(QWidget* content);
    void addCountRows(QVBoxLayout* rows, QWidget* frame);
    void addCalibrationRows(QVBoxLayout* rows, QWidget* frame);
    QWidget* buildZeroCard(QWidget* content);
    QWidget* buildInterfacesCard(QWidget* content);
    void refreshMotorTab();

    // --- "驱动参数" (paras_drive_tab.cpp) ---
    QWidget* buildDriveTab();
    void refreshDriveTab();

    // --- "数据存储" and the log file list (paras_data_tab.cpp) ---
    QWidget* buildDataTab();
    QWidget* buildLogCard(QWidget* content);
    QHBoxLayout* buildLogButtons(QWidget* content);
    void refreshLogList();
    void askDeleteFile(const std::string& path);
    [[nodiscard]] bool isBeingRecorded(const std::string& path) const;

    // --- inputs bound to the parameters (paras_text_binding.cpp) ---
    void addTextRow(QVBoxLayout* rows, QWidget* frame, const TextRow& row);
    QLineEdit* textInput(const TextRow& row);
    QComboBox* dropdown(const char* name, std::span<const Choice> choices, PageText hint,
                        std::function<void(std::int64_t)> chosen);
    void onTextEdited(Binding& binding, const QString& text);
    void finishEditing(Binding& binding);
    void showStored(Binding& binding);
    // Puts a row's values, as an entry left them in `set`, to the Motor as edits.
    void editRow(const TextRow& row, const ParameterMap& set);
    void writeParameter(int id, std::int64_t value);
    [[nodiscard]] std::int64_t editedInteger(int id) const;
    [[nodiscard]] std::int64_t driveInteger(int id) const;

    // --- the serial port dropdown (paras_serial_ports.cpp) ---
    PortComboBox* buildSerialPortBox(QWidget* parent);
    void refreshSerialPorts();

    // --- the floating buttons and their dialogs (paras_actions.cpp) ---
    QWidget* buildFloatingButtons();
    void pickFirmware();
    // LOAD: a parameters file picked, read, compared with the drive's values and, once the
    // operator confirms the differences, loaded into the drive.
    void pickParameterFile();
    void previewParameterFile(const std::string& path, const ParameterFileParse& file);
    void askReset();
    // The mark beside the row of parameter `id`, kept up to date by refreshMarks().
    RowMark* markFor(int id);
    void refreshMarks();

    Motor& _motor;
    ParasPageServices _services;
    ParasPageInputs _inputs;
    bool _logEnabled;
    ParasPageState _state;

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
    QWidget* _floating = nullptr;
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

    // Calibrations whose steps are still to come; dropped when the page goes.
    std::vector<std::unique_ptr<LifeGuard>> _calibrations;  // Motor::CalibrationRun
    Signal<>::Connection _onParameters, _onRuntime;
    Signal<bool>::Connection _onLinkState;
    // Dialogs and file picks may answer after the page has gone.
    LifeGuard _guard;
};

}  // namespace rovanta
