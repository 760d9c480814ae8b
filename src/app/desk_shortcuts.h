#pragma once

#include <functional>
#include <vector>

#include "ui/desk_keys.h"

class QShortcut;
class QWidget;

namespace rovanta {

class HomePage;
class HomePageState;

// What the desk keys act on. The page may be null (then only the recording opens).
struct DeskKeyTargets {
    HomePage* page = nullptr;
    HomePageState* state = nullptr;
    // Asks for a recorded file and shows it.
    std::function<void()> openRecording;
    // Closes the recording viewer or the step page if one is shown; true if one was.
    std::function<bool()> closeViewer;
    // Shows the step page.
    std::function<void()> openStepPage;
};

// Carries out `key`: pages open and close, the parameters page turns to its tab, the control
// mode changes as a tap on the navigation bar would, but only while the motor is stopped (a
// change while it runs ramps it down). No key sends a motion command.
void runDeskKey(DeskKey key, const DeskKeyTargets& targets);

// Makes the desk keys of `kDeskKeys` shortcuts of `window`, in the table's order: each calls
// `onKey` with its key while the window (or a widget in it) has the focus. The shortcuts belong
// to the window and keep their own copy of `onKey`. GUI thread.
std::vector<QShortcut*> installDeskShortcuts(QWidget& window, std::function<void(DeskKey)> onKey);

}  // namespace rovanta
