// rovanta-gallery: renders every drawn control of the workbench in its states, one PNG each, at
// the scale of a 540 × 900 window, so their looks can be checked without a drive.
//
//     rovanta-gallery --out DIR [--lang zh|en]

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/notifier.h"
#include "base/virtual_event_loop.h"
#include "ui/charts/time_line_chart.h"
#include "ui/gauges/big_dial.h"
#include "ui/gauges/mini_dial.h"
#include "ui/nav_bar.h"
#include "ui/num_change_widget.h"
#include "ui/size_fit.h"
#include "ui/status_button.h"
#include "ui/wave_loading.h"

using namespace rovanta;

namespace {

// An ARGB value; QColor's QRgb constructor ignores the alpha byte and makes the colour opaque.
const QColor kPage(0xFF16191E);

// A control on the page colour with a small margin, as it stands on the home screen.
class Backdrop : public QWidget {
public:
    // The layout makes the control a child of the backdrop, so the control is deleted with it.
    explicit Backdrop(QWidget* control) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->addWidget(control, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPage); }
};

// A picture still to be taken. The control is built only when its turn comes; the name gets the
// language and suffix later, so speedometer_running becomes speedometer_running_en.png.
struct Shot {
    std::string name;
    std::function<QWidget*()> make;
};

// The shots and what their factories need. Factories capture this object by reference, so it has
// to stay in place until the last shot is made.
struct Gallery {
    const CBLocalizations& texts;
    VirtualEventLoop& loop;
    NullNotifier& notifier;
    std::vector<Shot> shots;

    void add(std::string name, std::function<QWidget*()> make) {
        shots.push_back({std::move(name), std::move(make)});
    }
};

void addNavBar(Gallery& g) {
    for (int mode : {0, 2}) {
        // The tap comes right after the bar is made; main advances the virtual clock before it
        // grabs the picture, so the bar is not caught halfway to the new mode.
        g.add("nav_bar_mode" + std::to_string(mode), [&g, mode]() -> QWidget* {
            auto* bar = new MyNavBar(g.texts, g.loop, {});
            bar->setFixedWidth(540);
            bar->tapItem(mode);
            return bar;
        });
    }
}

// The states the dials are shown in: stopped, running, running with a negative reference, and a
// fault (the motor stopped with a reference left over).
struct DialState {
    const char* name;
    bool running;
    double meas, ref;
};

// px is evaluated here, while the shots are being listed, so TLSizeFit::initialize must have run
// before this call.
void addDials(Gallery& g) {
    // The workbench's scale: big dials 320 px, small ones 72 px.
    const double big = px(320), small = px(72);
    const DialState speedStates[] = {
        {"stopped", false, 0, 0}, {"running", true, 240, 300}, {"negative", true, -180, -250}};
    for (const DialState& st : speedStates) {
        // st and big are captured by value: the factory runs after addDials has returned, when the
        // local array is gone.
        g.add(std::string("speedometer_") + st.name, [&g, st, big]() -> QWidget* {
            return new Speedometer(g.texts, g.loop, {st.running, 375, st.meas, st.ref, big});
        });
    }
    const DialState torqueStates[] = {
        {"stopped", false, 0, 0}, {"running", true, 1.1, 1.4}, {"negative", true, -0.6, -0.9}};
    for (const DialState& st : torqueStates) {
        g.add(std::string("torqometer_") + st.name, [&g, st, big]() -> QWidget* {
            return new Torqometer(g.texts, g.loop, {st.running, 2.18, st.meas, st.ref, big});
        });
    }
    const DialState positionStates[] = {
        {"stopped", false, 90, 0}, {"running", true, 280, 300}, {"zero", true, 10, 0}};
    for (const DialState& st : positionStates) {
        g.add(std::string("posometer_") + st.name, [&g, st, big]() -> QWidget* {
            return new Posometer(g.texts, g.loop, {st.running, 0, st.meas, st.ref, big});
        });
    }
    // A range of zero (a gear ratio entered as 0): the dial still draws, without bars or needles.
    g.add("speedometer_zero_range", [&g, big]() -> QWidget* {
        return new Speedometer(g.texts, g.loop, {true, 0, 10, 20, big});
    });
    for (bool running : {false, true}) {
        const std::string state = running ? "running" : "stopped";
        g.add("mini_dials_" + state, [running, small]() -> QWidget* {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->addWidget(new MiniSpeedometer({running, 375, 240, 300, small}));
            layout->addWidget(new MiniTorqometer({running, 2.18, 1.1, 1.4, small}));
            layout->addWidget(new MiniPosometer({running, 0, 280, 300, small}));
            return row;
        });
    }
}

void addStatusAndPower(Gallery& g) {
    for (int code : {0, 6, 10, 12, 19}) {
        g.add("status_button_" + std::to_string(code), [&g, code]() -> QWidget* {
            return new StatusButton(code, px(75), {}, g.texts, g.notifier);
        });
    }
    const std::pair<const char*, double> levels[] = {{"empty", 0}, {"half", 0.5}, {"full", 1}};
    for (const auto& [name, level] : levels) {
        // level goes through an initialiser because C++17 does not let a lambda capture a
        // structured binding directly.
        g.add(std::string("power_display_") + name, [&g, level = level]() -> QWidget* {
            // The power text follows the level: 0 gives 0W, 0.5 gives 240W and 1 gives 480W.
            return new WaveLoading(px(75), px(75), level,
                                   QString("%1W").arg(std::lround(level * 480)), "24.0V", g.loop);
        });
    }
}

void addChartAndEntry(Gallery& g) {
    g.add("chart_three_series", []() -> QWidget* {
        auto* chart = new TimeLineChart;
        chart->setFixedSize(270, 200);
        chart->updateSeries({"IA", "IB", "IC"});
        // A page and one row: enough for the first redraw.
        std::vector<std::vector<TimeSamples>> lists(3);
        // Both ends count, so each series gets 1002 samples. A period is 250 samples, which makes
        // just over four waves, and the offsets 2.094 and 4.189 rad shift the second and third
        // series by 120 and 240 degrees.
        for (int x = 0; x <= 1001; ++x) {
            const double a = x * 2 * 3.14159265358979 / 250;
            lists[0].push_back({x, 3 * std::sin(a)});
            lists[1].push_back({x, 3 * std::sin(a + 2.094)});
            lists[2].push_back({x, 3 * std::sin(a + 4.189)});
        }
        chart->appendSeriesData(lists);
        return chart;
    });
    g.add("numeric_entry", []() -> QWidget* { return new NumChangeWidget(14, {}); });
}

// Returns the exit status so that main can return the call itself: 2 for a bad command line, apart
// from 1 for a folder or picture that could not be written.
int usage(const char* error) {
    std::fprintf(stderr, "rovanta-gallery: %s\nUsage: rovanta-gallery --out DIR [--lang zh|en]\n",
                 error);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    std::string lang = "en";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails the i + 1 test and is refused as an unknown
        // argument. The value is taken as it stands, even if it begins with dashes, and a repeated
        // option keeps its last value.
        if ((arg == "--out" || arg == "--lang") && i + 1 < argc) {
            (arg == "--out" ? out : lang) = argv[++i];
        } else if (arg == "--help") {
            std::puts("Usage: rovanta-gallery --out DIR [--lang zh|en]");
            return 0;
        } else {
            return usage(("unknown argument: " + arg).c_str());
        }
    }
    if (out.empty())
        return usage("--out DIR is required");
    if (lang != "zh" && lang != "en")
        return usage("--lang takes zh or en");
    // Must come before QApplication, which picks its platform plugin from this variable. A
    // platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    TLSizeFit::initialize(540, 900, 1);
    const CBLocalizations texts = CBLocalizations::load(lang);
    VirtualEventLoop loop;
    NullNotifier notifier;
    // Declared after texts, loop and notifier, so it is destroyed before the objects it refers to.
    Gallery gallery{texts, loop, notifier, {}};
    addDials(gallery);
    addStatusAndPower(gallery);
    addChartAndEntry(gallery);
    addNavBar(gallery);

    const QDir dir(QString::fromStdString(out));
    // mkpath also makes missing parent folders, and succeeds if the folder is already there.
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "rovanta-gallery: cannot make %s\n", out.c_str());
        return 1;
    }
    int failed = 0;
    for (const Shot& shot : gallery.shots) {
        // The backdrop leaves scope at the end of each turn and takes its control with it, so
        // controls do not pile up on the shared loop.
        Backdrop backdrop(shot.make());
        // Sized from its layout, then shown, with pending events delivered, so the control is laid
        // out before the clock moves.
        backdrop.adjustSize();
        backdrop.show();
        QCoreApplication::processEvents();
        // Animations of the controls run to their end on the virtual clock before the picture.
        loop.advanceBy(2 * kSeconds);
        const QString file = dir.filePath(QString::fromStdString(shot.name + "_" + lang + ".png"));
        // grab paints the widget into a pixmap, so it works on the offscreen platform too; save
        // picks the format from the .png suffix.
        if (backdrop.grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
        } else {
            std::fprintf(stderr, "rovanta-gallery: cannot write %s\n", qPrintable(file));
            // One failure does not stop the run: the remaining controls are still written, and the
            // exit status reports it at the end.
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
