/*
 * Builds the main page of the motor workbench: four-way glue between a chart grid, gauges, a mode
 * bar and side pages, all fed by the shared HomePageState. Live values arrive as signals of the
 * state's view and go to the charts and dials, measured dial values by way of the frame pacer;
 * user input goes back as calls on the state. rebuild() chooses portrait or landscape from the
 * page's size, replaces the body only when that choice changes, and otherwise just resizes the
 * charts and refreshes the gauges. The charts and bottom buttons outlive each body, so they are
 * moved out before the old one is deleted. An application-wide event filter adds the Esc stop and
 * the edge swipes.
 */
#include "pages/home/home_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>
#include <cmath>

#include "base/localizations.h"
#include "records/debug_logger.h"
#include "ui/bottom_buttons.h"
#include "ui/charts/time_line_chart.h"
#include "ui/desk_keys.h"
#include "ui/frame_pacer.h"
#include "ui/gauges/big_dial.h"
#include "ui/gauges/dial_geometry.h"
#include "ui/gauges/mini_dial.h"
#include "ui/nav_bar.h"
#include "ui/side_handle.h"
#include "ui/size_fit.h"
#include "ui/slide_transition_x.h"
#include "ui/status_button.h"
#include "ui/wave_loading.h"

namespace rovanta {

namespace {

const QColor kPageColour(0xFF16191E);
// The temperature text's bottom above the bottom of the row of small dials, in design px.
constexpr int kTemperatureAboveRowBottom = 58;
// Width of the strip at the left and right edge of the page in which a swipe has to start,
// compared with positions in the page's own coordinates.
constexpr double kEdgeZone = 100;
// Sideways travel a drag needs before it can count as a swipe; shorter moves stay ordinary drags
// for the widget under the pointer.
constexpr double kSwipeDistance = 40;

// A plain widget on the page colour.
class PageBox : public QWidget {
public:
    explicit PageBox(QWidget* parent = nullptr) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);  // it covers itself: nothing under it is painted
    }

protected:
    // The whole rectangle has to be filled here: with WA_OpaquePaintEvent set, Qt does not paint
    // what lies behind, so a spot left out would show stale pixels.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPageColour); }
};

// The dimmed cover under an open side page; a press on it closes the page.
class Scrim : public QWidget {
public:
    Scrim(std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), _onPress(std::move(onPress)) {}

protected:
    // The black is partly transparent (138 of 255, about 54 %), so this widget must not be marked
    // opaque as PageBox is: the page under it has to be painted first.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 138));
    }
    // Accepting the press keeps it from travelling on to the page, so a click beside the open side
    // page only closes it and works nothing underneath.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (_onPress)
            _onPress();
    }

private:
    std::function<void()> _onPress;
};

// The gauges of one control mode; listens to the live values for as long as it lives.
class GaugeGroup : public QWidget {
public:
    explicit GaugeGroup(std::shared_ptr<FramePacer> pacer, QWidget* parent = nullptr)
        : QWidget(parent), _pacer(std::move(pacer)) {}
    // The order of teardown matters: this body drops the pending paced updates, then the members
    // go, releasing the connections, and only then does QWidget's destructor delete the child
    // dials that the callbacks point to.
    ~GaugeGroup() override {
        // The dials go with the group: nothing held for them may be shown after.
        for (std::size_t key : _pacedKeys) _pacer->drop(key);
    }
    // Each signal type has its own Connection type. A shared_ptr<void> remembers how to destroy
    // the real one, so connections of different signals can share one list and end with the group.
    template <class S, class F>
    void listen(S& signal, F&& f) {
        _connections.push_back(std::make_shared<typename S::Connection>(signal.connect(f)));
    }
    // A measured value comes with every data-log batch: its gauge shows the newest once a frame.
    template <class S, class F>
    void listenPaced(S& signal, F f) {
        // One key for each listened signal: a newer value replaces the waiting one under the same
        // key, while values of other signals keep their own place. The key is recorded so the
        // destructor can drop it.
        const std::size_t key = _pacer->newKey();
        _pacedKeys.push_back(key);
        listen(signal, [this, key, f](auto... values) {
            // The values are copied into the stored function, because it runs after the signal
            // call that brought them has returned.
            _pacer->set(key, [f, values...] { f(values...); });
        });
    }
    int mode = -1;
    Dial* big = nullptr;
    std::vector<Dial*> smalls;

private:
    std::shared_ptr<FramePacer> _pacer;
    std::vector<std::size_t> _pacedKeys;
    std::vector<std::shared_ptr<void>> _connections;
};

// The group wrapped in a holder as wide as the slide switch, centred in it.
QWidget* centredIn(QWidget* group) {
    // The layout makes the group a direct child of the holder, which is what groupIn() relies on
    // to find it again.
    auto* holder = new QWidget;
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(group, 0, Qt::AlignCenter);
    return holder;
}

GaugeGroup* groupIn(QWidget* holder) {
    if (!holder)
        return nullptr;
    // The children include the holder's layout, so each is tested. GaugeGroup has no Q_OBJECT
    // macro, hence dynamic_cast and not qobject_cast.
    for (QObject* child : holder->children())
        if (auto* group = dynamic_cast<GaugeGroup*>(child))
            return group;
    return nullptr;
}

// The gauges keep their own values; a rebuild gives them the new running state and ranges.
void refreshDials(GaugeGroup& group, const HomePageState& state) {
    // A copy of the list, so that adding the big dial leaves the group's own list of small ones as
    // it is. A group for a mode without gauges has neither, and the loop then does nothing.
    std::vector<Dial*> dials = group.smalls;
    if (group.big)
        dials.push_back(group.big);
    for (Dial* d : dials) {
        // Speed and torque dials also take the present maximum; a position dial has no such range
        // and only gets the running state.
        d->setRunning(state.session().running());
        if (d->kind() == DialKind::speed)
            d->setMaxValue(state.maxSpeed);
        else if (d->kind() == DialKind::torque)
            d->setMaxValue(state.maxTorque);
    }
}

}  // namespace

// Gives chart width, chart height, big gauge and small gauge size, in that order. Portrait takes
// its sizes from TLSizeFit and ignores the window arguments; landscape uses them, less the 30 and
// 80 design px kept free in height. With a scale of 1, a window 900 high leaves 790 for the
// charts.
HomeLayoutSizes homeLayoutSizes(bool portrait, double windowWidth, double windowHeight) {
    if (portrait)
        return {TLSizeFit::shortSide, TLSizeFit::longSide - px(615), px(320), px(72)};
    return {windowWidth, windowHeight - px(30) - px(80), px(400), px(90)};
}

// Centres the button, the gap and the display as one block and centres the lower of the two
// vertically. The gap shrinks when room is short: area 400 with two 75 wide items and a wished gap
// of 150 has room 250, so the gap stays 150, the button starts at 50 and the display at 275. In an
// area of 250 the room is 100, the gap becomes 100 and the button starts at 0.
ControlRowPlaces controlRowPlaces(int areaWidth, QSize statusButton, QSize powerDisplay, int gap) {
    const int room = areaWidth - statusButton.width() - powerDisplay.width();
    // Never below 0: if the two items alone are wider than the area, they stand side by side
    // without overlapping and stick out about equally at both ends.
    gap = std::clamp(room, 0, std::max(0, gap));
    const int height = std::max(statusButton.height(), powerDisplay.height());
    const int left = (areaWidth - statusButton.width() - gap - powerDisplay.width()) / 2;
    return {QRect(QPoint(left, (height - statusButton.height()) / 2), statusButton),
            QRect(QPoint(left + statusButton.width() + gap, (height - powerDisplay.height()) / 2),
                  powerDisplay)};
}

// Returns 0 for a swipe in from the left edge, 1 for one from the right edge and -1 for anything
// else. On a page 1280 wide, a drag from (50, 300) to (95, 310) has dx 45 and dy 10 and gives 0; a
// drag from x 1200 to 1150 on one level gives 1.
int edgeSwipeSide(double pageWidth, QPointF press, QPointF now) {
    const double dx = now.x() - press.x();
    const double dy = now.y() - press.y();
    // The move has to be at least twice as wide as it is high, so a slanted or vertical drag is
    // not taken for a swipe: dx 45 with dy 30 fails, since 45 is less than 60.
    if (std::abs(dx) < kSwipeDistance || std::abs(dx) < 2 * std::abs(dy))
        return -1;
    if (press.x() < kEdgeZone && dx > 0)
        return 0;
    if (press.x() >= pageWidth - kEdgeZone && dx < 0)
        return 1;
    return -1;
}

// Makes the parts that last as long as the page. The body stays empty until rebuild() fills it,
// because the layout depends on a size not yet known here. State, texts, loop and notifier are
// held for later use and must outlive the page.
HomePage::HomePage(HomePageState& state, const CBLocalizations& texts, EventLoop& loop,
                   Notifier& notifier, QWidget* parent)
    : QWidget(parent),
      _state(state),
      _texts(texts),
      _loop(loop),
      _notifier(notifier),
      _pacer(std::make_shared<FramePacer>(loop)) {
    setObjectName("homePage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The page takes the window's size; its contents never push the window larger.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    _body = new PageBox(this);
    column->addWidget(_body, 1);
    _navBar = new MyNavBar(
        texts, loop, [this](int mode) { _state.onModeChanged(mode); }, this);
    column->addWidget(_navBar);

    // The charts live as long as the page and move between the two bodies.
    _chartGrid = new PageBox(this);
    _chartGrid->setObjectName("chartGrid");
    auto* grid = new QGridLayout(_chartGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < kHomeChartCount; ++i) {
        _charts[static_cast<std::size_t>(i)] = new TimeLineChart(_chartGrid);
        _charts[static_cast<std::size_t>(i)]->setObjectName(QString("homeChart%1").arg(i));
        _charts[static_cast<std::size_t>(i)]->setFramePacer(_pacer);
        // Two charts to a row: index 0 and 1 go in the first, index 2 and 3 in the second.
        grid->addWidget(_charts[static_cast<std::size_t>(i)], i / 2, i % 2);
    }
    _bottomButtons = new MyBottomButtonRow(
        texts, [this](int index) { _state.onBottomButton(index); }, this);
    _bottomButtons->setObjectName("bottomButtons");

    _connections.push_back(_state.view.rebuild.connect([this] { rebuild(); }));
    _connections.push_back(_state.view.chartSeries.connect([this] { showChartSeries(); }));
    _onChartMarker =
        _state.view.chartMarker.connect([this](std::int64_t sample, const std::string& text) {
            for (TimeLineChart* c : _charts) c->addMarker(sample, text);
        });
    _onChartData = _state.view.chartData.connect([this](const HomeChartBatch& batch) {
        for (std::size_t i = 0; i < _charts.size(); ++i) _charts[i]->appendSeriesData(batch[i]);
    });
    // The status button and the power display exist only in the portrait body. buildLandscape()
    // sets both pointers to null, and the tests in these handlers let live values pass by
    // meanwhile.
    _onMotorState = _state.view.motorState.connect([this](int s) {
        if (_statusButton) {
            _statusButton->updateStatus(s);
            showStatusHint(s);
        }
    });
    _onPowerText = _state.view.powerText.connect([this](const std::string& t) {
        if (_wave)
            _wave->updateText1(QString::fromStdString(t));
    });
    _onVoltageText = _state.view.voltageText.connect([this](const std::string& t) {
        if (_wave)
            _wave->updateText2(QString::fromStdString(t));
    });
    _onPowerLevel = _state.view.powerLevel.connect([this](double level) {
        if (_wave)
            _wave->updateProgress(level);
    });
    _onSidePage = _state.view.openSidePage.connect([this](int side) { openSidePage(side); });

    // Scrim and handles are children of the page itself and in no layout, so they can lie over the
    // body; placeOverlay() and placeHandles() set their geometry and stacking.
    _scrim = new Scrim([this] { closeSidePage(); }, this);
    _scrim->hide();
    for (int side : {0, 1}) {
        auto* handle = new SideHandle(
            side,
            [this, side] {
                // A handle works as a toggle: it closes its own side if that is open, and
                // otherwise opens it, which closes the other side first.
                if (_openSide == side)
                    closeSidePage();
                else
                    openSidePage(side);
            },
            this);
        handle->setObjectName(side == 0 ? "leftHandle" : "rightHandle");
        handle->hide();
        _handles[static_cast<std::size_t>(side)] = handle;
    }
    // On the application and not on this page, because Esc must also be caught in dialogs and
    // because presses go to the child widgets, not to the page around them.
    qApp->installEventFilter(this);
    showChartSeries();
}

HomePage::~HomePage() {
    // Taken off before the members are destroyed, since eventFilter() reads them and events may
    // still be sent while the children are torn down.
    qApp->removeEventFilter(this);
}

// The factories are called at each opening, so a new one takes effect the next time. The right one
// serves portrait only; landscape shows the gauges there. Without a factory the side page is an
// empty box.
void HomePage::setSidePageFactories(PageFactory left, PageFactory right) {
    _makeLeft = std::move(left);
    _makeRight = std::move(right);
}

// Finds the gauges now in use: in portrait inside the slide switch, in landscape only while the
// right side page is open. Otherwise there are none and the result is null. The search goes by the
// object name that buildGaugeGroup() gives.
QWidget* HomePage::gaugeGroup() const {
    if (_gaugeSwitch)
        return groupIn(_gaugeSwitch->child());
    if (_openSide == 1 && !_portrait && _panel)
        for (auto* w : _panel->findChildren<QWidget*>(QRegularExpression("^gaugeGroup"))) return w;
    return nullptr;
}

void HomePage::showChartSeries() {
    for (int i = 0; i < kHomeChartCount; ++i)
        _charts[static_cast<std::size_t>(i)]->updateSeries(
            _state.chartSeriesNames(static_cast<HomeChart>(i)));
}

// How far the temperature must move up so that its bottom stays the margin above the value texts.
// Bottom 200, texts from 190 and margin 2 give 200 - 188 = 12. A label already clear gives 0, and
// fractions round up so that the margin is kept in full.
int temperatureLift(double labelBottom, double valueTextsTop, double margin) {
    const double lift = labelBottom - (valueTextsTop - margin);
    return lift > 0 ? static_cast<int>(std::ceil(lift)) : 0;
}

// The box is as high as a small dial, so it lines up with its neighbours in the row; the stretch
// pushes the label down to the fixed space at the bottom.
QWidget* HomePage::buildTemperature(double smallSize) {
    auto* box = new QWidget;
    box->setFixedSize(ipx(54), static_cast<int>(smallSize));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* label = new QLabel(QString::fromStdString(_state.temperatureText()), box);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    // At least 1, because Qt accepts only pixel sizes above zero and a small scale could round the
    // font down to 0.
    font.setPixelSize(std::max(1, ipx(10)));
    label->setFont(font);
    const QColor colour(HomePageState::temperatureColour(_state.tempHigh, _state.tempLow));
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
    label->setObjectName("temperature");
    column->addWidget(label);
    column->addSpacing(ipx(kTemperatureAboveRowBottom));
    // Kept so that refreshGaugeValues() can renew text and colour without building the group
    // again; it points to the label built last.
    _temperature = label;
    return box;
}

// Builds one mode's gauges: its own big dial, and below it the small dials of the other two
// quantities with the temperature between them. The dials start from the state's present values
// and then follow the view's signals through the group's connections. Portrait puts the result in
// the slide switch, landscape in the right side page.
QWidget* HomePage::buildGaugeGroup(int mode, double bigSize, double smallSize) {
    auto* group = new GaugeGroup(_pacer);
    group->mode = mode;
    group->setObjectName(QString("gaugeGroup%1").arg(mode));
    group->setFixedSize(static_cast<int>(std::ceil(std::max(bigSize, 216.0))),
                        static_cast<int>(std::ceil(std::max(bigSize, 216.0))));
    if (mode < kSpeedMode || mode > kPositionMode)
        return group;  // MIT: an empty square of the big gauge's size
    HomePageState& s = _state;
    auto& v = s.view;
    const bool running = s.session().running();
    const DialValues speed{running, s.maxSpeed, s.speedMeas, s.speedRef, bigSize};
    const DialValues torque{running, s.maxTorque, s.torqueMeas, s.torqueRef, bigSize};
    // The state's positions are turned into dial degrees here, whereas the live signal
    // posMeasDegrees is handed to the dial as it comes.
    const DialValues position{running, 0, HomePageState::dialDegrees(s.posMeas),
                              HomePageState::dialDegrees(s.posRef), bigSize};
    // Takes the values by copy, so the small dials get their own size while the originals keep
    // that of the big one.
    auto small = [smallSize](DialValues values) {
        values.meterSize = smallSize;
        return values;
    };

    BigDial* big = nullptr;
    if (mode == kSpeedMode) {
        auto* dial = new Speedometer(_texts, _loop, speed, group);
        // The callbacks hold a reference to the HomePageState object itself, not to this
        // function's local name for it, so they stay valid after the function returns for as long
        // as the state lives.
        dial->onTargetChanged = [&s](double rpm) { s.onSpeedTarget(rpm); };
        // Measured values are paced to the frame; the reference is listened to directly, so a new
        // target is passed on at once.
        group->listenPaced(v.speedMeas, [dial](double x) { dial->updateSpeedMeas(x); });
        group->listen(v.speedRef, [dial](double x) { dial->updateSpeedRef(x); });
        big = dial;
    } else if (mode == kTorqueMode) {
        auto* dial = new Torqometer(_texts, _loop, torque, group);
        dial->onTargetChanged = [&s](double nm) { s.onTorqueTarget(nm); };
        group->listenPaced(v.torqueMeas, [dial](double x) { dial->updateTorqueMeas(x); });
        group->listen(v.torqueRef, [dial](double x) { dial->updateTorqueRef(x); });
        group->listenPaced(v.torqueRefMeas, [dial](double ref, double meas) {
            dial->updateTorqueRefMeas(ref, meas);
        });
        big = dial;
    } else {
        auto* dial = new Posometer(_texts, _loop, position, group);
        dial->onTargetChanged = [&s](double deg) { s.onPositionTarget(deg); };
        dial->onTargetDragged = [&s](double deg) { s.onPositionFollow(deg); };
        group->listenPaced(v.posMeasDegrees, [dial](double x) { dial->updatePosMeas(x); });
        big = dial;
    }
    big->onStartStop = [&s] { s._onButtonStartStop(); };
    // The big dial lies on the page, under everything else of the group.
    big->setBackground(kPageColour);
    // The group is as large as the big dial with its rim.
    group->setFixedSize(std::max(group->width(), big->width()),
                        std::max(group->height(), big->height()));
    big->move((group->width() - big->width()) / 2, (group->height() - big->height()) / 2);
    group->big = big;

    // The row of small items over the big gauge's lower part: two small gauges and the
    // temperature between them.
    std::vector<QWidget*> row;
    // The small items are made after the big dial, and Qt stacks later siblings higher, so they
    // lie over its lower part. The order of the calls further down is the order from left to
    // right.
    auto addMiniSpeed = [&] {
        auto* dial = new MiniSpeedometer(small(speed), group);
        group->listenPaced(v.speedMeas, [dial](double x) { dial->updateSpeedMeas(x); });
        group->listen(v.speedRef, [dial](double x) { dial->updateSpeedRef(x); });
        group->smalls.push_back(dial);
        row.push_back(dial);
    };
    auto addMiniTorque = [&] {
        auto* dial = new MiniTorqometer(small(torque), group);
        group->listenPaced(v.torqueMeas, [dial](double x) { dial->updateTorqueMeas(x); });
        group->listen(v.torqueRef, [dial](double x) { dial->updateTorqueRef(x); });
        group->listenPaced(v.torqueRefMeas, [dial](double ref, double meas) {
            dial->updateTorqueRefMeas(ref, meas);
        });
        group->smalls.push_back(dial);
        row.push_back(dial);
    };
    auto addMiniPosition = [&] {
        auto* dial = new MiniPosometer(small(position), group);
        group->listenPaced(v.posMeasDegrees, [dial](double x) { dial->updatePosMeas(x); });
        group->smalls.push_back(dial);
        row.push_back(dial);
    };
    QWidget* temperature = nullptr;
    auto addTemperature = [&] {
        temperature = buildTemperature(smallSize);
        temperature->setParent(group);
        row.push_back(temperature);
    };
    if (mode == kSpeedMode) {
        addMiniTorque();
        addTemperature();
        addMiniPosition();
    } else if (mode == kTorqueMode) {
        addMiniSpeed();
        addTemperature();
        addMiniPosition();
    } else {
        addMiniSpeed();
        addTemperature();
        addMiniTorque();
    }
    // A gap between the items keeps the big dial's value texts, which sit between the small
    // dials, clear of them.
    const int gap = static_cast<int>(std::lround(bigSize * 0.075));
    int rowWidth = gap * static_cast<int>(row.size() - 1);
    int rowHeight = 0;
    for (QWidget* w : row) {
        // The widths are needed before any layout or showing has taken place, so each item is
        // brought to its size here.
        w->adjustSize();
        rowWidth += w->width();
        rowHeight = std::max(rowHeight, w->height());
    }
    int x = (group->width() - rowWidth) / 2;
    const int bottom = big->y() + big->height();
    for (QWidget* w : row) {
        // The row's lower edge is the big dial's lower edge, and an item lower than the row is
        // centred in its height.
        w->move(x, bottom - rowHeight + (rowHeight - w->height()) / 2);
        x += w->width() + gap;
    }
    // Lifts the temperature when it would touch the big dial's value texts. Their top follows from
    // the dial's drawing area and the style of its kind; the label's bottom is the box's bottom
    // less the space that buildTemperature() left under it.
    if (temperature) {
        const DialKind kind = mode == kSpeedMode    ? DialKind::speed
                              : mode == kTorqueMode ? DialKind::torque
                                                    : DialKind::position;
        const double textsTop =
            big->y() + big->drawingArea().top() + bigSize * dialStyle(kind).textGap;
        const double labelBottom =
            temperature->y() + temperature->height() - ipx(kTemperatureAboveRowBottom);
        temperature->move(temperature->x(),
                          temperature->y() - temperatureLift(labelBottom, textsTop, ipx(2)));
    }
    return group;
}

void HomePage::placeCharts(double width, double height) {
    // The floor of 2 keeps the height positive when a very low window makes the subtractions in
    // the callers go to zero or below.
    _chartGrid->setFixedSize(static_cast<int>(width), static_cast<int>(std::max(height, 2.0)));
}

void HomePage::placeLandscapeCharts() {
    // From the window's present size, but never beyond the room the page has.
    const HomeLayoutSizes sizes = homeLayoutSizes(false, window()->width(), window()->height());
    // The page's share is its height less the navigation bar and the 10 px bottom margin that
    // buildLandscape() sets: a page 800 high with a bar of 60 allows at most 730.
    placeCharts(std::min<double>(sizes.chartWidth, width()),
                std::min<double>(sizes.chartHeight, height() - _navBar->height() - 10));
}

void HomePage::placePortraitCharts() {
    // The window's short side, but never beyond the page: the window's resize border takes a
    // few pixels of it, and the right chart's end (its legend's last name) was cut off.
    const HomeLayoutSizes sizes = homeLayoutSizes(true, width(), height());
    placeCharts(std::min<double>(sizes.chartWidth, width()), sizes.chartHeight);
}

// Stacks charts, control area and bottom buttons in a new body. rebuild() must have given _body a
// layout and freed the charts and buttons from the old body before this runs.
void HomePage::buildPortrait() {
    auto* body = new PageBox(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const HomeLayoutSizes sizes = homeLayoutSizes(true, width(), height());
    placePortraitCharts();
    column->addStretch(1);
    column->addWidget(_chartGrid, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addSpacing(20);

    // The control area: the status button and the power display in a row at the top, the gauges
    // from 45 px down, both layers centred.
    auto* area = new QWidget(body);
    area->setObjectName("controlArea");
    area->setFixedSize(static_cast<int>(TLSizeFit::shortSide), ipx(400));
    _gaugeSwitch = new SlideTransitionX(500, area);
    _gaugeSwitch->setObjectName("gaugeSwitch");
    _shownMode = _state.controlMode;
    QWidget* group = buildGaugeGroup(_shownMode, sizes.bigGauge, sizes.smallGauge);
    // Every mode's group has the same size; the switch is as wide as the area so the groups
    // slide across all of it.
    _gaugeSwitch->setGeometry(0, ipx(45) - (group->height() - ipx(320)) / 2, area->width(),
                              group->height());
    _gaugeSwitch->setChild(centredIn(group));

    // The status button and the power display straight on the area, above the gauges: no row
    // under them that would take the presses meant for the top of the dial between them.
    _statusButton = new StatusButton(
        _state.session().motorState(), px(75), [this] { _state.onStatusButton(); }, _texts,
        _notifier, area);
    // Starts from the state's present texts and level, the level held to 0..1; later changes come
    // through the power and voltage signals connected in the constructor.
    _wave = new WaveLoading(px(75), px(75), std::clamp(_state.powerRatio, 0.0, 1.0),
                            QString::fromStdString(_state.powerTextNow()),
                            QString::fromStdString(_state.voltageTextNow()), _loop, area);
    _statusButton->setObjectName("statusButton");
    _wave->setObjectName("waveLoading");
    _wave->setFramePacer(_pacer);
    // The wave moves every frame: painting its own corners spares repainting the page under it.
    _wave->setBackground(kPageColour);
    const ControlRowPlaces places =
        controlRowPlaces(area->width(), _statusButton->sizeHint(), _wave->size(),
                         std::max(0, static_cast<int>(TLSizeFit::shortSide - px(250))));
    _statusButton->setGeometry(places.statusButton);
    showStatusHint(_state.session().motorState());
    _wave->setGeometry(places.powerDisplay);
    column->addWidget(area, 0, Qt::AlignHCenter);
    column->addStretch(1);
    _bottomButtons->setParent(body);
    _bottomButtons->show();
    column->addWidget(_bottomButtons);
    column->addStretch(1);
    column->addSpacing(10);
    _body->layout()->addWidget(body);
    body->show();
}

// Landscape shows only the charts; the gauges move to the right side page. The bottom buttons wait
// hidden as a child of the page until portrait takes them back.
void HomePage::buildLandscape() {
    auto* body = new PageBox(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 10);
    placeLandscapeCharts();
    column->addWidget(_chartGrid, 0, Qt::AlignCenter);
    _bottomButtons->setParent(this);
    _bottomButtons->hide();
    // The widgets behind these pointers belonged to the old body, which rebuild() has already
    // marked for deletion. Null tells the signal handlers and refreshGaugeValues() that there is
    // nothing to update.
    _statusButton = nullptr;
    _wave = nullptr;
    _gaugeSwitch = nullptr;
    _body->layout()->addWidget(body);
    body->show();
}

// Runs at each resize and whenever the state asks for it, so it must be cheap when the orientation
// is unchanged: then the charts are resized and the gauges refreshed, and no widget of the body is
// replaced. A square page counts as portrait.
void HomePage::rebuild() {
    const bool portrait = height() >= width();
    const bool turned = !_built || portrait != _portrait;
    _state.isPortrait = portrait;
    if (turned) {
        // The right side page has different contents in the two orientations, so it can't stay
        // open across a turn. The left one is the same in both and may.
        if (_openSide == 1)
            closeSidePage();
        // Must come before the old body is deleted: a parent deletes its children, and the charts
        // with their data would go with it.
        _chartGrid->setParent(this);
        _bottomButtons->setParent(this);
        if (!_body->layout()) {
            auto* holder = new QVBoxLayout(_body);
            holder->setContentsMargins(0, 0, 0, 0);
        }
        // takeAt() hands over the layout item but not the widget in it, so each is disposed of
        // separately. The old body is hidden at once because deleteLater() acts only when control
        // is back in the event loop.
        while (QLayoutItem* item = _body->layout()->takeAt(0)) {
            if (item->widget()) {
                item->widget()->hide();
                item->widget()->deleteLater();
            }
            delete item;
        }
        _portrait = portrait;
        _built = true;
        if (portrait)
            buildPortrait();
        else
            buildLandscape();
        // Changing a widget's parent hides it, so the grid has to be shown again after the moves.
        _chartGrid->show();
        for (TimeLineChart* c : _charts) c->redraw();
        placeHandles();
    } else if (!portrait) {
        placeLandscapeCharts();
    } else {
        placePortraitCharts();
    }
    refreshGaugeValues();
}

// Brings the gauges into line with the state: a changed control mode gets a new group, an
// unchanged one only new running state and ranges. The measured values are left out, as the dials
// receive those by signal.
void HomePage::refreshGaugeValues() {
    if (_gaugeSwitch) {
        // The slide switch exists only in portrait, so the portrait sizes are always right here.
        const HomeLayoutSizes sizes = homeLayoutSizes(true, width(), height());
        if (_state.controlMode != _shownMode) {
            _shownMode = _state.controlMode;
            _gaugeSwitch->setChild(
                centredIn(buildGaugeGroup(_shownMode, sizes.bigGauge, sizes.smallGauge)));
        } else if (auto* group = groupIn(_gaugeSwitch->child())) {
            refreshDials(*group, _state);
        }
    }
    // The gauges of landscape's right side page.
    if (!_portrait && _openSide == 1 && _panel) {
        GaugeGroup* group = nullptr;
        for (QWidget* w : _panel->findChildren<QWidget*>())
            if (auto* g = dynamic_cast<GaugeGroup*>(w))
                group = g;
        // With the mode changed, the whole panel is replaced while the side page stays open. The
        // new one needs placing and showing by hand, since openSidePage() does not run again.
        if (group && group->mode != _state.controlMode) {
            _panel->hide();
            _panel->deleteLater();
            _panel = landscapeGauges();
            placeOverlay();
            _panel->show();
            _panel->raise();
        } else if (group) {
            refreshDials(*group, _state);
        }
    }
    if (_temperature) {
        _temperature->setText(QString::fromStdString(_state.temperatureText()));
        const QColor colour(HomePageState::temperatureColour(_state.tempHigh, _state.tempLow));
        _temperature->setStyleSheet(
            QString("color: %1; background: transparent;").arg(colour.name()));
    }
    // Only on a difference, so a refresh that finds the button already in the right state leaves
    // it alone.
    if (_statusButton && _statusButton->status() != _state.session().motorState()) {
        _statusButton->updateStatus(_state.session().motorState());
        showStatusHint(_state.session().motorState());
    }
}

void HomePage::showStatusHint(int motorState) {
    if (_statusButton)
        _statusButton->setToolTip(
            QString::fromStdString(HomePageState::statusButtonHint(_texts, motorState)));
}

// Opens side 0 (left) or 1 (right); other numbers and a side already open are ignored. At most one
// side is open, so the other is closed first, which also sends the state its closing notice for
// the left page.
void HomePage::openSidePage(int side) {
    if (side != 0 && side != 1)
        return;
    if (_openSide == side)
        return;
    closeSidePage();
    QWidget* content = nullptr;
    if (side == 0) {
        content = _makeLeft ? _makeLeft(nullptr) : new PageBox;
        _state.onParasPageOpened(true);
    } else if (_portrait) {
        content = _makeRight ? _makeRight(nullptr) : new PageBox;
    } else {
        content = landscapeGauges();
    }
    // setParent() leaves the widget hidden, so it is shown further down, after placeOverlay() has
    // given it its place; it then doesn't appear in the wrong spot first.
    content->setParent(this);
    content->setObjectName(side == 0 ? "leftSidePage" : "rightSidePage");
    _panel = content;
    _openSide = side;
    placeOverlay();
    _scrim->show();
    _scrim->raise();
    content->show();
    content->raise();
    // Raising the content has put it above its own handle as well; placing the handles again
    // brings that handle back on top.
    placeHandles();
    traceStartButton();
    if (side == 1)
        _state.onRightPageOpened();
}

QWidget* HomePage::landscapeGauges() {
    auto* box = new PageBox(this);
    box->setObjectName("rightSidePage");
    // The fixed width also sets the minimum width, which is what placeOverlay() takes as the
    // panel's width.
    box->setFixedWidth(ipx(450));
    auto* column = new QVBoxLayout(box);
    const HomeLayoutSizes sizes = homeLayoutSizes(false, width(), height());
    column->addStretch(1);
    column->addWidget(buildGaugeGroup(_state.controlMode, sizes.bigGauge, sizes.smallGauge), 0,
                      Qt::AlignCenter);
    column->addStretch(1);
    return box;
}

// Does nothing if no side is open, so callers need not check first. Only the left page reports its
// closing to the state.
void HomePage::closeSidePage() {
    if (_openSide < 0)
        return;
    const int side = _openSide;
    // Cleared before the rest, so that placeHandles() and the call on the state below already find
    // the page closed.
    _openSide = -1;
    _scrim->hide();
    if (_panel) {
        _panel->hide();
        // Deleted later and not at once, because the closing may have been started by a widget
        // inside the panel whose event is still being handled.
        _panel->deleteLater();
    }
    _panel = nullptr;
    placeHandles();
    if (side == 0)
        _state.onParasPageOpened(false);
}

// Covers the page with the scrim and sets the panel at its edge over the full height. A panel with
// a minimum width gets exactly that; another gets its size hint, held to the page's width. On a
// page 1280 wide, a right panel of 450 starts at x 830.
void HomePage::placeOverlay() {
    _scrim->setGeometry(rect());
    if (!_panel)
        return;
    const int w = std::min(width(), std::max(_panel->minimumWidth(), _panel->sizeHint().width()));
    const int panelWidth = _panel->minimumWidth() > 0 ? _panel->minimumWidth() : w;
    const int x = _openSide == 0 ? 0 : width() - panelWidth;
    _panel->setGeometry(x, 0, panelWidth, height());
    placeHandles();
}

// Puts size, place, tooltip and stacking of the handles in step with the open side. It has to run
// after each change of orientation, page size, open side or panel width, as all of these enter the
// result.
void HomePage::placeHandles() {
    const QSize handleSize = sideHandleSize();
    const int panelWidth = _panel ? _panel->width() : 0;
    for (SideHandle* handle : _handles) {
        if (!handle)
            continue;
        const int side = handle->side();
        // Portrait has no handles; there the side pages open by edge swipe or by the state's
        // signal.
        if (_portrait) {
            handle->hide();
            continue;
        }
        handle->setOpen(_openSide == side);
        handle->setGeometry(sideHandleRect(side, size(), handleSize, _openSide, panelWidth));
        std::string tip;
        if (_openSide == side)
            tip = deskKeyTip(_texts.toLocal("返回"), DeskKey::closeSidePage);
        else if (side == 0)
            tip = deskKeyTip(_texts.toLocal("电机参数"), DeskKey::parametersPage);
        else
            tip = deskKeyTip(_texts.toLocal("启动") + " / " + _texts.toLocal("停止"),
                             DeskKey::rightPage);
        handle->setToolTip(QString::fromStdString(tip));
        handle->show();
    }
    if (_portrait)
        return;
    // Over the page; an open page covers the other handle under its dim cover, and its own
    // handle lies at the page's inner edge, over everything.
    if (_openSide < 0) {
        for (SideHandle* handle : _handles) handle->raise();
        return;
    }
    _scrim->raise();
    if (_panel)
        _panel->raise();
    _handles[static_cast<std::size_t>(_openSide)]->raise();
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The order counts: rebuild() settles the orientation and may close the right page, and
    // placeOverlay() then places what is left. The first resize also builds the body, since
    // nothing is built before it.
    rebuild();
    placeOverlay();
    traceStartButton();
}

// Logs where the start button and the right handle lie in the window, each only when its place has
// changed, so repeated resizes do not fill the log.
void HomePage::traceStartButton() {
    // Waits for the next turn of the event loop, when pending layout work has had its chance to
    // move the widgets. With the page as context, the call lapses if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const QWidget* top = window();
        for (const StartStopButton* button : findChildren<StartStopButton*>()) {
            if (!button->isVisibleTo(top))
                continue;
            const QPoint centre = button->mapTo(top, button->rect().center());
            const double ratio = top->devicePixelRatioF();
            // Qt positions are logical; times the screen's ratio they become device pixels. At a
            // ratio of 1.5, a centre at (100, 40) is logged as (150, 60).
            const QPoint device(static_cast<int>(std::lround(centre.x() * ratio)),
                                static_cast<int>(std::lround(centre.y() * ratio)));
            // Leaves only the loop: the handle below is still checked even if the button has not
            // moved.
            if (device == _tracedStart)
                break;
            _tracedStart = device;
            DebugLogger::d([&] {
                return "START button at (" + std::to_string(device.x()) + ", " +
                       std::to_string(device.y()) + ") in the window's device pixels";
            });
            break;
        }
        const SideHandle* right = _handles[1];
        if (!right || !right->isVisibleTo(top))
            return;
        const QPoint centre = right->mapTo(top, right->rect().center());
        const double ratio = top->devicePixelRatioF();
        const QPoint device(static_cast<int>(std::lround(centre.x() * ratio)),
                            static_cast<int>(std::lround(centre.y() * ratio)));
        if (device == _tracedHandle)
            return;
        _tracedHandle = device;
        DebugLogger::d([&] {
            return "right side page handle at (" + std::to_string(device.x()) + ", " +
                   std::to_string(device.y()) + ") in the window's device pixels";
        });
    });
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Esc stops the motor from anywhere in the workbench: this page, its side panels and the
    // dialogs they open. The key is taken before any widget can use it for itself.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Widgets only: the key reaches a window first, then its focus widget.
        if (!qobject_cast<QWidget*>(watched))
            return false;
        event->accept();
        if (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            _state.emergencyStop();
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Swipes count only on widgets inside this page and only while no side page is open; dialogs
    // and open panels keep their mouse events untouched.
    if (!widget || !isAncestorOf(widget) || _openSide >= 0)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mapFromGlobal(mouse->globalPosition());
    if (type == QEvent::MouseButtonPress) {
        // Only a left press in one of the edge zones can begin a swipe. On a page 1280 wide these
        // are x below 100 and x from 1180 on.
        _swipeCandidate = mouse->button() == Qt::LeftButton &&
                          (at.x() < kEdgeZone || at.x() >= width() - kEdgeZone);
        _swipeStart = at;
        _swipeChart = nullptr;
        // Looks upward from the pressed widget for a chart around it and notes its visible x
        // range, as the chart also gets this press and may pan during the drag before the swipe is
        // recognised.
        for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
            if (auto* chart = qobject_cast<TimeLineChart*>(w)) {
                _swipeChart = chart;
                _swipeChartLower = chart->plot()->xAxis->range().lower;
                _swipeChartUpper = chart->plot()->xAxis->range().upper;
            }
        }
        // The press is passed on, because it is not yet known whether it will become a swipe or a
        // normal click or drag.
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        _swipeCandidate = false;
        return false;
    }
    if (!_swipeCandidate)
        return false;
    const int side = edgeSwipeSide(width(), _swipeStart, at);
    if (side < 0)
        return false;
    // Ends the candidate at once, so further moves of the same drag can't open a page a second
    // time.
    _swipeCandidate = false;
    // The swipe was not meant for the chart under it: give the chart its window back.
    if (_swipeChart) {
        _swipeChart->plot()->xAxis->setRange(_swipeChartLower, _swipeChartUpper);
        // A queued replot is drawn once from the event loop, together with others asked for in the
        // meantime, and not in the middle of this event.
        _swipeChart->plot()->replot(QCustomPlot::rpQueuedReplot);
    }
    openSidePage(side);
    // The move that completes the swipe is used up here, so the chart can't pan away again from
    // the range just restored.
    return true;
}

}  // namespace rovanta
