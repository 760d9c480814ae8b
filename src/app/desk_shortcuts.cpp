/*
 * Turns key presses into page actions. installDeskShortcuts makes one QShortcut for each entry of
 * kDeskKeys, and each passes its DeskKey to the one callback; main's callback fills in the targets
 * and calls runDeskKey. There, keys that can do without the page or the state are settled first,
 * and the rest do nothing when either is null. Callbacks left empty in the targets are skipped.
 */
#include "app/desk_shortcuts.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QWidget>

#include <memory>

#include "pages/home/home_page.h"
#include "pages/home/home_page_state.h"
#include "pages/params/paras_page.h"
#include "ui/nav_bar.h"

namespace rovanta {

void runDeskKey(DeskKey key, const DeskKeyTargets& t) {
    if (key == DeskKey::openRecording) {
        if (t.openRecording)
            t.openRecording();
        return;
    }
    if (key == DeskKey::stepPage) {
        if (t.page)
            t.page->closeSidePage();
        if (t.openStepPage)
            t.openStepPage();
        return;
    }
    if (key == DeskKey::closeSidePage) {
        // One press closes one layer: with a viewer shown over an open side page, the first press
        // closes the viewer and the second the side page.
        if (t.closeViewer && t.closeViewer())
            return;
        if (t.page)
            t.page->closeSidePage();
        return;
    }
    if (!t.page || !t.state)
        return;
    HomePage& page = *t.page;
    HomePageState& state = *t.state;
    // With the left page open (side 0) its tab turns in place, and parasTab is set too, so that a
    // page made later starts on the same tab. Otherwise onBottomButton handles the request.
    auto tab = [&](int index) {
        if (t.closeViewer)
            t.closeViewer();
        if (page.openSide() == 0) {
            state.parasTab = index;
            if (auto* paras = qobject_cast<ParasPage*>(page.sidePanel()))
                paras->showTab(index);
            return;
        }
        state.onBottomButton(index);
    };
    auto mode = [&](int index) {
        // A mode change while the motor runs ramps it down first: not for a key.
        if (state.session().running())
            return;
        if (MyNavBar* bar = page.navBar())
            bar->tapItem(index);
    };
    switch (key) {
        case DeskKey::parametersPage:
            if (t.closeViewer)
                t.closeViewer();
            page.openSidePage(0);
            break;
        case DeskKey::motorTab:
            tab(0);
            break;
        case DeskKey::driveTab:
            tab(1);
            break;
        case DeskKey::dataTab:
            tab(2);
            break;
        case DeskKey::rightPage:
            if (t.closeViewer)
                t.closeViewer();
            page.openSidePage(1);
            break;
        case DeskKey::speedMode:
            mode(0);
            break;
        case DeskKey::torqueMode:
            mode(1);
            break;
        case DeskKey::positionMode:
            mode(2);
            break;
        case DeskKey::mitMode:
            mode(3);
            break;
        // These returned early above. Naming them instead of writing a default lets the compiler
        // warn when a new DeskKey has no case.
        case DeskKey::closeSidePage:
        case DeskKey::openRecording:
        case DeskKey::stepPage:
            break;
    }
}

std::vector<QShortcut*> installDeskShortcuts(QWidget& window, std::function<void(DeskKey)> onKey) {
    // The lambdas share one copy of onKey, which lives until the last shortcut's connection is
    // gone.
    auto shared = std::make_shared<std::function<void(DeskKey)>>(std::move(onKey));
    std::vector<QShortcut*> shortcuts;
    for (const DeskKeyEntry& entry : kDeskKeys) {
        auto* shortcut = new QShortcut(
            QKeySequence(QString::fromUtf8(entry.sequence.data(),
                                           static_cast<qsizetype>(entry.sequence.size()))),
            &window);
        shortcut->setContext(Qt::WindowShortcut);
        // A held key opens a page once, not once per repeat.
        shortcut->setAutoRepeat(false);
        const DeskKey key = entry.key;
        QObject::connect(shortcut, &QShortcut::activated, shortcut, [shared, key] {
            if (*shared)
                (*shared)(key);
        });
        shortcuts.push_back(shortcut);
    }
    return shortcuts;
}

}  // namespace rovanta
