#pragma once

#include <string>
#include <string_view>

namespace rovanta {

// The workbench's keys for an operator at a desk. None of them moves the motor: they open and
// close pages, pick a tab or a control mode (only while the motor is stopped) and open a
// recording or the step page (whose step runs only after its own confirmation). Esc stays the
// emergency stop and is not among them.
enum class DeskKey {
    parametersPage,  // the left side page, the parameters page, at its present tab
    motorTab,        // the parameters page at "电机参数"
    driveTab,        // ... at "驱动参数"
    dataTab,         // ... at "数据存储"
    rightPage,       // the right side page: the debug log in portrait, the gauges in landscape
    closeSidePage,   // closes the open side page
    speedMode,       // the control modes, as the navigation bar's items
    torqueMode,
    positionMode,
    mitMode,        // refused, as the bar's item is
    openRecording,  // picks a recorded CSV file and shows it in the recording viewer
    stepPage,       // the step page: a step response of a loop of the running motor
};

inline constexpr int kDeskKeyCount = 12;

struct DeskKeyEntry {
    DeskKey key;
    std::string_view sequence;  // in QKeySequence's portable text form
    std::string_view help;      // what `rovanta --help` says it does
};

inline constexpr DeskKeyEntry kDeskKeys[kDeskKeyCount] = {
    {DeskKey::parametersPage, "Ctrl+P", "open the parameters page (left side page)"},
    {DeskKey::motorTab, "Ctrl+1", "the parameters page at PARAMETERS"},
    {DeskKey::driveTab, "Ctrl+2", "the parameters page at DRIVE"},
    {DeskKey::dataTab, "Ctrl+3", "the parameters page at DATA"},
    {DeskKey::rightPage, "Ctrl+D",
     "open the right side page: the debug log (portrait) or the gauges (landscape)"},
    {DeskKey::closeSidePage, "Ctrl+W", "close the open side page"},
    {DeskKey::speedMode, "Alt+1", "speed control mode (while the motor is stopped)"},
    {DeskKey::torqueMode, "Alt+2", "torque control mode (while the motor is stopped)"},
    {DeskKey::positionMode, "Alt+3", "position control mode (while the motor is stopped)"},
    {DeskKey::mitMode, "Alt+4", "MIT mode: refused, as in the navigation bar"},
    {DeskKey::openRecording, "Ctrl+O", "open a recorded CSV file in the recording viewer"},
    {DeskKey::stepPage, "Ctrl+T",
     "open the step page: a step response of the running motor (runs after a confirmation)"},
};

[[nodiscard]] constexpr std::string_view deskKeySequence(DeskKey key) {
    for (const DeskKeyEntry& e : kDeskKeys)
        if (e.key == key)
            return e.sequence;
    return {};
}

// A control's tooltip: its (translated) name and its key, "PARAMETERS (Ctrl+1)".
[[nodiscard]] inline std::string deskKeyTip(const std::string& name, DeskKey key) {
    return name + " (" + std::string(deskKeySequence(key)) + ")";
}

}  // namespace rovanta
