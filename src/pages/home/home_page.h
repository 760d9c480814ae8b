#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "base/event_loop.h"
#include "base/signal.h"
#include "pages/home/home_page_state.h"
#include "ui/slide_transition_x.h"
#include "ui/status_button.h"
#include "ui/wave_loading.h"

class QLabel;

namespace rovanta {

class CBLocalizations;
class DesktopServices;
class MyBottomButtonRow;
class MyNavBar;
class Notifier;
class SideHandle;
class SlideTransitionX;
class StatusButton;
class TimeLineChart;
class WaveLoading;

// Sizes of the home page, in logical pixels, from the window's size fitting.
struct HomeLayoutSizes {
    double chartWidth = 0;  // the whole 2 × 2 grid
    double chartHeight = 0;
    double bigGauge = 0;
    double smallGauge = 0;
};
// Portrait: the grid is the short side wide and the long side less 615 px high; the gauges 320 and
// 72 px. Landscape (the window's present size): the grid fills the width and the height less
// 30 + 80 px; the gauges of the right side page 400 and 90 px.
[[nodiscard]] HomeLayoutSizes homeLayoutSizes(bool portrait, double windowWidth,
                                              double windowHeight);
// Where the status button and the power display sit in the portrait control area, `areaWidth`
// wide: side by side at its top, `gap` apart (less when the area is too narrow), the pair centred
// and each centred in the height of the taller. They lie on the area itself, over the top of the
// big dial, and take presses only within their own boxes: a press anywhere else between them
// reaches the dial.
struct ControlRowPlaces {
    QRect statusButton;
    QRect powerDisplay;
};
[[nodiscard]] ControlRowPlaces controlRowPlaces(int areaWidth, QSize statusButton,
                                                QSize powerDisplay, int gap);
// How far the temperature text, whose bottom lies at `labelBottom`, must rise to stand `margin`
// above the big dial's value texts, which begin at `valueTextsTop` (same coordinates, y down):
// 0 where it is clear of them already. The texts keep their pixel sizes while the dial grows, so
// on a large dial they come lower than the text between the small dials.
[[nodiscard]] int temperatureLift(double labelBottom, double valueTextsTop, double margin);
// The side page a swipe opens: 0 from the left edge, 1 from the right, -1 for none. A swipe starts
// within 100 px of an edge and moves at least 40 px inwards, mostly sideways.
[[nodiscard]] int edgeSwipeSide(double pageWidth, QPointF press, QPointF now);

// The home screen: the four charts, the control area (status button, power display, the gauges
// of the control mode), the bottom buttons, the navigation bar of the control modes and the two
// side pages (the parameters page from the left; the debug log page in portrait or the gauges in
// landscape from the right). It shows the state's live values and calls its handlers; it keeps no
// values of its own. Portrait or landscape is chosen at every rebuild from the page's shape.
// GUI thread; the state, texts, loop and notifier must outlive the page.
class FramePacer;

class HomePage : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(QWidget* parent)>;

    HomePage(HomePageState& state, const CBLocalizations& texts, EventLoop& loop,
             Notifier& notifier, QWidget* parent = nullptr);
    ~HomePage() override;

    // The side pages' contents, made when the page opens and deleted when it closes: the
    // parameters page (left) and the debug log page (right, portrait).
    void setSidePageFactories(PageFactory left, PageFactory right);

    // 0 the left side page, 1 the right one.
    void openSidePage(int side);
    void closeSidePage();
    // The open side page (0 or 1), or -1.
    [[nodiscard]] int openSide() const { return _openSide; }
    [[nodiscard]] QWidget* sidePanel() const { return _panel; }

    // The page's frames, which the window's other animations (the toasts) share.
    [[nodiscard]] const std::shared_ptr<FramePacer>& framePacer() const { return _pacer; }

    [[nodiscard]] bool isPortrait() const { return _portrait; }
    [[nodiscard]] MyNavBar* navBar() const { return _navBar; }
    // The gauge group on screen (portrait control area or landscape side page), if any.
    [[nodiscard]] QWidget* gaugeGroup() const;
    // Its parts by object name: the "chartGrid" of the charts "homeChart0" to "homeChart3" (in
    // HomeChart's order), the "bottomButtons", the handles of the side pages at the window's
    // edges, shown in landscape ("leftHandle", "rightHandle"), and in portrait the "controlArea"
    // with the "gaugeSwitch", the "statusButton" and the power display "waveLoading".

    // Builds the page anew from the state: orientation, sizes, ranges, running, temperatures.
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildGaugeGroup(int mode, double bigSize, double smallSize);
    QWidget* buildTemperature(double smallSize);
    // The right side page of landscape: the gauge group in a 450 px panel.
    QWidget* landscapeGauges();
    void buildPortrait();
    void buildLandscape();
    void placeCharts(double width, double height);
    void placeLandscapeCharts();
    void placePortraitCharts();
    void placeOverlay();
    void placeHandles();
    // Logs (at d) where the START button and the right side page's handle lie in the window, in
    // device pixels, once the layout has settled and whenever that changes: scripts find them
    // there on any screen and scale.
    void traceStartButton();
    void refreshGaugeValues();
    // The status button's tooltip: what a press does in `motorState`.
    void showStatusHint(int motorState);
    void showChartSeries();

    HomePageState& _state;
    const CBLocalizations& _texts;
    EventLoop& _loop;
    Notifier& _notifier;
    // The page's one frame: gauges, charts and the power display change on it together, so the
    // window is painted once a frame. Shared with the widgets, which may outlive the page's
    // members while the page's children are deleted.
    std::shared_ptr<FramePacer> _pacer;
    PageFactory _makeLeft, _makeRight;

    QWidget* _body = nullptr;       // the portrait or landscape body, rebuilt on a turn
    QWidget* _chartGrid = nullptr;  // lives for the page; moved between bodies
    std::array<TimeLineChart*, kHomeChartCount> _charts{};
    QPointer<StatusButton> _statusButton;
    QPointer<WaveLoading> _wave;
    QPointer<SlideTransitionX> _gaugeSwitch;
    QPointer<QLabel> _temperature;
    MyBottomButtonRow* _bottomButtons = nullptr;
    MyNavBar* _navBar = nullptr;
    int _shownMode = -1;
    bool _portrait = true;
    bool _built = false;

    // Side pages: a dimmed cover over the page and the panel from the chosen edge.
    QWidget* _scrim = nullptr;
    QPointer<QWidget> _panel;
    int _openSide = -1;
    // In landscape, a handle at each edge opens its page with a click, for a mouse that cannot
    // swipe.
    std::array<SideHandle*, 2> _handles{};
    QPoint _tracedStart{-1, -1}, _tracedHandle{-1, -1};

    // A swipe from an edge: where it started and the chart it started on, whose panning it undoes.
    bool _swipeCandidate = false;
    QPointF _swipeStart;
    QPointer<TimeLineChart> _swipeChart;
    double _swipeChartLower = 0, _swipeChartUpper = 0;

    std::vector<Signal<>::Connection> _connections;
    Signal<int>::Connection _onMotorState, _onSidePage;
    Signal<const std::string&>::Connection _onPowerText, _onVoltageText;
    Signal<double>::Connection _onPowerLevel;
    Signal<const HomeChartBatch&>::Connection _onChartData;
    Signal<std::int64_t, const std::string&>::Connection _onChartMarker;
};

}  // namespace rovanta
