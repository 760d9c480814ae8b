// rovanta-gallery: renders every drawn control of the workbench in its states, one PNG each, at
// the scale of a 540 × 900 window, so their looks can be checked without a drive.
//
//     rovanta-gallery --out DIR [--lang zh|en]

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/localizations.h"
#include "base/virtual_event_loop.h"
#include "ui/nav_bar.h"
#include "ui/size_fit.h"

using namespace rovanta;

namespace {

const QColor kPage(0xFF16191E);

// A control on the page colour with a small margin, as it stands on the home screen.
class Backdrop : public QWidget {
public:
    explicit Backdrop(QWidget* control) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->addWidget(control, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kPage); }
};

struct Shot {
    std::string name;
    std::function<QWidget*()> make;
};

struct Gallery {
    const CBLocalizations& texts;
    VirtualEventLoop& loop;
    std::vector<Shot> shots;

    void add(std::string name, std::function<QWidget*()> make) {
        shots.push_back({std::move(name), std::move(make)});
    }
};

void addNavBar(Gallery& g) {
    for (int mode : {0, 2}) {
        g.add("nav_bar_mode" + std::to_string(mode), [&g, mode]() -> QWidget* {
            auto* bar = new MyNavBar(g.texts, g.loop, {});
            bar->setFixedWidth(540);
            bar->tapItem(mode);
            return bar;
        });
    }
}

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    TLSizeFit::initialize(540, 900, 1);
    const CBLocalizations texts = CBLocalizations::load(lang);
    VirtualEventLoop loop;
    Gallery gallery{texts, loop, {}};
    addNavBar(gallery);

    const QDir dir(QString::fromStdString(out));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "rovanta-gallery: cannot make %s\n", out.c_str());
        return 1;
    }
    int failed = 0;
    for (const Shot& shot : gallery.shots) {
        Backdrop backdrop(shot.make());
        backdrop.adjustSize();
        // Animations of the controls run to their end on the virtual clock before the picture.
        loop.advanceBy(2 * kSeconds);
        const QString file = dir.filePath(QString::fromStdString(shot.name + "_" + lang + ".png"));
        if (backdrop.grab().save(file)) {
            std::printf("%s\n", qPrintable(file));
        } else {
            std::fprintf(stderr, "rovanta-gallery: cannot write %s\n", qPrintable(file));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
