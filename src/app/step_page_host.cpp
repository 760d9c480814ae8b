/*
 * Puts a step page into the window's body in place of the home page, and takes it out again.
 * open() gathers the page's inputs from the home page's state, adds the page to the body's layout
 * and routes its onClose to close(), which cancels the step before the page is deleted.
 * makeOpenButton() stands apart: it knows no host and only runs the callback it is given.
 */
#include "app/step_page_host.h"

#include <QLayout>
#include <QToolButton>

#include <cmath>
#include <numbers>

#include "app/my_app.h"
#include "base/localizations.h"
#include "pages/home/home_page_state.h"
#include "ui/desk_keys.h"
#include "ui/size_fit.h"

namespace rovanta {

StepPageHost::StepPageHost(MainWindow& window, HomePageState& home, StepBench& bench,
                           const CBLocalizations& texts, EventLoop& loop, Notifier& notifier)
    : _window(window),
      _home(home),
      _bench(bench),
      _texts(texts),
      _loop(loop),
      _notifier(notifier) {}

StepPageHost::~StepPageHost() {
    delete _page;
}

void StepPageHost::open() {
    if (_page)
        return;
    if (beforeOpen)
        beforeOpen();
    StepPageInputs inputs;
    inputs.loop = stepLoopOfMode(_home.controlMode);
    // Holds the home state by reference, so the page reads the target as it is at the call, not as
    // it was on opening.
    inputs.presentTarget = [&home = _home](StepLoop loop) {
        switch (loop) {
            case StepLoop::speed:
                return home.speedRef;
            case StepLoop::torque:
                return home.torqueRef;
            case StepLoop::position: {
                // A position step's target lies within the shaft's turn.
                const double turn = 2 * std::numbers::pi;
                // Taking away whole turns, rounded down, gives a value from 0 up to 2π: 7 rad
                // becomes about 0.717, and -1 rad, whose floor is -1 turn, becomes about 5.283.
                return home.posRef - std::floor(home.posRef / turn) * turn;
            }
        }
        return 0.0;
    };
    QWidget* body = _window.body();
    _page = new StepPage(_home.motor(), _bench, _texts, _loop, _notifier, std::move(inputs), body);
    body->layout()->addWidget(_page);
    _page->onClose = [this] { close(); };
    if (QWidget* home = _window.homePage())
        home->hide();
    _page->show();
}

void StepPageHost::close() {
    if (!_page)
        return;
    // Cancelled now, not when the page is deleted later: the ramp back leaves at once.
    StepPage* page = _page;
    // Cleared first, so that a close() reached again from within hide() or cancelStep() returns at
    // once; the local pointer serves for the rest.
    _page = nullptr;
    page->hide();
    page->cancelStep();
    page->deleteLater();
    if (QWidget* home = _window.homePage())
        home->show();
}

QToolButton* StepPageHost::makeOpenButton(const CBLocalizations& texts,
                                          std::function<void()> onPress) {
    // Made without a parent: ownership passes to the caller, or to the widget whose layout it is
    // put into.
    auto* button = new QToolButton;
    button->setObjectName("stepPageButton");
    button->setText(QString::fromStdString(texts.toLocal("阶跃")));
    button->setToolTip(
        QString::fromStdString(deskKeyTip(texts.toLocal("阶跃响应"), DeskKey::stepPage)));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    // Qt wants a pixel size above zero, whatever the scaling gives.
    font.setPixelSize(std::max(1, ipx(11)));
    button->setFont(font);
    button->setStyleSheet(
        "QToolButton { color: rgba(255, 255, 255, 0.7); background: transparent;"
        " border: 1px solid rgba(255, 255, 255, 0.25); border-radius: 3px; padding: 0px 6px; }"
        "QToolButton:hover { color: #FFFFFF; background: rgba(255, 255, 255, 0.10); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 0.18); }");
    QObject::connect(button, &QToolButton::clicked, button, [onPress = std::move(onPress)] {
        if (onPress)
            onPress();
    });
    return button;
}

}  // namespace rovanta
