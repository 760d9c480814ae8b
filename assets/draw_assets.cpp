// Draws the workbench's pictures from vector shapes into PNG files. Run at build time:
//   rovanta_draw_assets OUTPUT_FOLDER [ICON_FOLDER ICON_NAME SIZE...]
// Every picture the screens name is made here, so the repository holds no binary images. With an
// icon folder it also draws the application icon for the desktop, in the hicolor theme's layout
// (ICON_FOLDER/hicolor/48x48/apps/ICON_NAME.png), one file per size in pixels.
// Pure shapes only (no text), so the result does not depend on the fonts of the build machine.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// Pictures are drawn on a 100 × 100 design square and scaled to their pixel size.
using Draw = std::function<void(QPainter&)>;

struct Picture {
    const char* name;
    int size;
    Draw draw;
};

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kBlue(0x2F, 0x90, 0xFF);
const QColor kGrey(0x8E, 0x8E, 0x8E);
const QColor kGreen(0x66, 0xBB, 0x6A);
const QColor kRed(0xEF, 0x53, 0x50);
const QColor kCyan(0x26, 0xC6, 0xDA);
const QColor kOrange(0xFF, 0x8A, 0x3D);

QPen stroke(const QColor& c, double width = 7) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPointF polar(QPointF centre, double radius, double degrees) {
    double a = degrees * std::numbers::pi / 180.0;
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

// A gear: `teeth` rectangles around a ring.
void gear(QPainter& p, QPointF c, double r, int teeth, const QColor& colour) {
    p.setPen(stroke(colour, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r * 0.38, r * 0.38);
    for (int i = 0; i < teeth; ++i) {
        double deg = 360.0 * i / teeth;
        p.drawLine(polar(c, r + 3, deg), polar(c, r + 12, deg));
    }
}

// An arrow head at `tip` pointing along `degrees`.
void arrowHead(QPainter& p, QPointF tip, double degrees, double length) {
    p.drawLine(tip, polar(tip, length, degrees + 180 - 35));
    p.drawLine(tip, polar(tip, length, degrees + 180 + 35));
}

// ---- launcher --------------------------------------------------------------------------------

// Also the desktop's application icon; it stays legible down to 32 pixels, where a stroke of
// 6 design units is still two pixels wide.
void launcher(QPainter& p) {
    QLinearGradient g(0, 0, 100, 100);
    g.setColorAt(0, QColor(0x5C, 0xAA, 0xFF));
    g.setColorAt(1, QColor(0x14, 0x5E, 0xC8));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2, 2, 96, 96), 22, 22);
    // Stator ring with six poles and a three-bladed rotor.
    QPointF c(50, 50);
    p.setPen(stroke(kWhite, 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 34, 34);
    for (int i = 0; i < 6; ++i) p.drawLine(polar(c, 34, 30 + 60 * i), polar(c, 25, 30 + 60 * i));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    for (int i = 0; i < 3; ++i) {
        QPainterPath blade;
        double a = 90 + 120 * i;
        blade.moveTo(c);
        blade.lineTo(polar(c, 20, a - 18));
        blade.quadTo(polar(c, 23, a), polar(c, 20, a + 18));
        blade.closeSubpath();
        p.drawPath(blade);
    }
    p.setBrush(QColor(0x14, 0x5E, 0xC8));
    p.drawEllipse(c, 5, 5);
}

// ---- bottom buttons --------------------------------------------------------------------------

// Motor parameters: a motor body with cooling fins and its shaft.
void motorParameters(QPainter& p) {
    p.setPen(stroke(kWhite));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(14, 28, 56, 44), 8, 8);
    for (int x = 28; x <= 56; x += 14) p.drawLine(QPointF(x, 36), QPointF(x, 64));
    p.drawLine(QPointF(70, 50), QPointF(88, 50));
    p.drawLine(QPointF(22, 72), QPointF(22, 82));
    p.drawLine(QPointF(62, 72), QPointF(62, 82));
    p.drawLine(QPointF(14, 82), QPointF(70, 82));
}

// Drive parameters: three sliders.
void driveParameters(QPainter& p) {
    p.setPen(stroke(kWhite));
    const double knobs[] = {34, 66, 46};
    for (int i = 0; i < 3; ++i) {
        double y = 24 + 26 * i;
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(14, y), QPointF(86, y));
        p.setBrush(QColor(0x25, 0x29, 0x31));
        p.drawEllipse(QPointF(knobs[i], y), 8, 8);
    }
}

// Data storage: a database cylinder.
void dataStorage(QPainter& p) {
    p.setPen(stroke(kWhite));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(20, 12, 60, 20));
    for (double y : {42.0, 62.0, 82.0}) {
        QPainterPath arc;
        arc.moveTo(20, y - 10);
        arc.cubicTo(20, y + 3, 80, y + 3, 80, y - 10);
        p.drawPath(arc);
    }
    p.drawLine(QPointF(20, 22), QPointF(20, 72));
    p.drawLine(QPointF(80, 22), QPointF(80, 72));
}

// Debug log: a page with lines of text and a folded corner.
void debugLog(QPainter& p) {
    p.setPen(stroke(kWhite));
    p.setBrush(Qt::NoBrush);
    QPainterPath page;
    page.moveTo(22, 10);
    page.lineTo(62, 10);
    page.lineTo(80, 28);
    page.lineTo(80, 90);
    page.lineTo(22, 90);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(62, 10), QPointF(62, 28), QPointF(80, 28)}));
    for (double y : {44.0, 58.0, 72.0}) p.drawLine(QPointF(34, y), QPointF(y == 72 ? 54 : 68, y));
}

// ---- navigation items ------------------------------------------------------------------------

void speedIcon(QPainter& p, const QColor& c) {
    QPointF centre(50, 60);
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    QRectF box(centre.x() - 38, centre.y() - 38, 76, 76);
    p.drawArc(box, -20 * 16, 220 * 16);
    for (int deg = -20; deg <= 200; deg += 44) p.drawPoint(polar(centre, 27, deg));
    p.setPen(stroke(c, 8));
    p.drawLine(centre, polar(centre, 28, 50));
    p.setBrush(c);
    p.drawEllipse(centre, 5, 5);
}

void torqueIcon(QPainter& p, const QColor& c) {
    QPointF centre(50, 50);
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 10, 10);
    p.drawArc(QRectF(14, 14, 72, 72), 30 * 16, 280 * 16);
    arrowHead(p, polar(centre, 36, 310), 310 + 90, 16);
}

void positionIcon(QPainter& p, const QColor& c) {
    QPointF centre(50, 50);
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 28, 28);
    p.drawLine(QPointF(50, 8), QPointF(50, 30));
    p.drawLine(QPointF(50, 70), QPointF(50, 92));
    p.drawLine(QPointF(8, 50), QPointF(30, 50));
    p.drawLine(QPointF(70, 50), QPointF(92, 50));
    p.setBrush(c);
    p.drawEllipse(centre, 5, 5);
}

// MIT mode: position, speed and torque blended, drawn as a spring between two plates.
void mitIcon(QPainter& p, const QColor& c) {
    p.setPen(stroke(c));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(14, 16), QPointF(14, 84));
    p.drawLine(QPointF(86, 16), QPointF(86, 84));
    QPolygonF spring;
    spring << QPointF(14, 50) << QPointF(24, 50);
    for (int i = 0; i < 6; ++i) spring << QPointF(30 + 8 * i, i % 2 == 0 ? 30 : 70);
    spring << QPointF(76, 50) << QPointF(86, 50);
    p.drawPolyline(spring);
}

// ---- status icons ----------------------------------------------------------------------------

// The state pictures: a ring with a small sign in its upper half; the button writes the state's
// word across the lower half, so nothing is drawn there.
constexpr QPointF kSign(50, 33);

void stateRing(QPainter& p, const QColor& c) {
    p.setPen(stroke(c, 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 44, 44);
}

void idleIcon(QPainter& p) {
    stateRing(p, kGrey);
    p.setPen(stroke(kGrey, 7));
    p.drawLine(kSign - QPointF(12, 0), kSign + QPointF(12, 0));
}

void alignIcon(QPainter& p) {
    stateRing(p, kCyan);
    p.setPen(stroke(kCyan, 5));
    p.drawEllipse(kSign, 8, 8);
    p.drawLine(kSign - QPointF(15, 0), kSign - QPointF(9, 0));
    p.drawLine(kSign + QPointF(9, 0), kSign + QPointF(15, 0));
    p.drawLine(kSign - QPointF(0, 15), kSign - QPointF(0, 9));
    p.drawLine(kSign + QPointF(0, 9), kSign + QPointF(0, 15));
}

void startIcon(QPainter& p) {
    stateRing(p, kGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPolygon(
        QPolygonF({kSign + QPointF(-8, -11), kSign + QPointF(12, 0), kSign + QPointF(-8, 11)}));
}

void runIcon(QPainter& p) {
    stateRing(p, kGreen);
    p.setPen(stroke(kGreen, 5));
    p.setBrush(Qt::NoBrush);
    const QRectF box(kSign.x() - 12, kSign.y() - 12, 24, 24);
    p.drawArc(box, 20 * 16, 140 * 16);
    p.drawArc(box, 200 * 16, 140 * 16);
    arrowHead(p, polar(kSign, 12, 160), 160 + 90, 8);
    arrowHead(p, polar(kSign, 12, 340), 340 + 90, 8);
}

void stopIcon(QPainter& p) {
    stateRing(p, kOrange);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(kSign.x() - 10, kSign.y() - 10, 20, 20), 3, 3);
}

void faultIcon(QPainter& p) {
    stateRing(p, kRed);
    p.setPen(stroke(kRed, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(
        QPolygonF({kSign + QPointF(0, -15), kSign + QPointF(15, 11), kSign + QPointF(-15, 11)}));
    p.setPen(stroke(kRed, 4));
    p.drawLine(kSign + QPointF(0, -6), kSign + QPointF(0, 2));
    p.drawPoint(kSign + QPointF(0, 7));
}

// ---- gauge button and group headers ----------------------------------------------------------

void powerSwitch(QPainter& p) {
    const QColor c(0x80, 0x80, 0x80);
    p.setPen(stroke(c, 10));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(14, 16, 72, 72), 125 * 16, 290 * 16);
    p.drawLine(QPointF(50, 8), QPointF(50, 48));
}

void basicsIcon(QPainter& p) {
    gear(p, {50, 50}, 30, 8, kBlue);
}

void encoderIcon(QPainter& p) {
    QPointF c(50, 50);
    p.setPen(stroke(kBlue, 7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 40, 40);
    p.drawEllipse(c, 8, 8);
    p.setPen(stroke(kBlue, 6));
    for (int i = 0; i < 12; ++i) p.drawLine(polar(c, 22, 30 * i), polar(c, 32, 30 * i));
}

void interfacesIcon(QPainter& p) {
    p.setPen(stroke(kBlue, 7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(14, 36), QPointF(80, 36));
    arrowHead(p, QPointF(84, 36), 0, 16);
    p.drawLine(QPointF(20, 66), QPointF(86, 66));
    arrowHead(p, QPointF(16, 66), 180, 16);
}

// Each picture is drawn at least as large as the screens show it on a display of ratio 3 (the
// status button: 75 px at a scale of 1.125 is 84 logical, 253 device pixels), so a picture is only
// ever scaled down, never blurred up.
std::vector<Picture> pictures() {
    auto nav = [](const char* name, void (*icon)(QPainter&, const QColor&), const QColor& c) {
        return Picture{name, 96, [icon, c](QPainter& p) { icon(p, c); }};
    };
    return {
        {"ic_launcher.png", 192, launcher},
        {"ic_dianjicanshu@hdpi.png", 256, motorParameters},
        {"ic_qvdongcanshu@hdpi.png", 256, driveParameters},
        {"ic_shujuchucun@hdpi.png", 256, dataStorage},
        {"ic_tiaoshirizhi@hdpi.png", 256, debugLog},
        nav("ic_sudukongzhi(xuanzhong)@hdpi.png", speedIcon, kBlue),
        nav("ic_sudukongzhi(weixuanzhong)@hdpi.png", speedIcon, kGrey),
        nav("ic_lijukongzhi(xuanzhong)@hdpi.png", torqueIcon, kBlue),
        nav("ic_lijukongzhi(weixuanzhong)@hdpi.png", torqueIcon, kGrey),
        nav("ic_weizhikongzhi(xuanzhong)@hdpi.png", positionIcon, kBlue),
        nav("ic_weizhikongzhi(weixuanzhong)@hdpi.png", positionIcon, kGrey),
        nav("ic_MITmoshi(xuanzhong)@hdpi.png", mitIcon, kBlue),
        nav("ic_MITmoshi(weixuanzhong)@hdpi.png", mitIcon, kGrey),
        {"ic_kongxian@1x.png", 256, idleIcon},
        {"ic_jiaozhun@1x.png", 256, alignIcon},
        {"ic_qidong@1x.png", 256, startIcon},
        {"ic_yunxing@1x.png", 256, runIcon},
        {"ic_tingzhi@1x.png", 256, stopIcon},
        {"ic_yichang@1x.png", 256, faultIcon},
        {"ic_kaiguan@xxxhdpi.png", 88, powerSwitch},
        {"ic_jibencanshu@hdpi.png", 160, basicsIcon},
        {"ic_bianmaqi@hdpi.png", 160, encoderIcon},
        {"ic_tongxincanshu@hdpi.png", 160, interfacesIcon},
    };
}

// Draws one picture on a transparent square of `size` pixels and saves it as PNG; false when the
// file cannot be written.
bool drawPicture(const Draw& draw, int size, const QString& path) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 100.0, size / 100.0);
        draw(p);
    }
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// An icon size is a whole number of pixels from 16 to 1024, as icon themes have them.
std::optional<int> iconSize(const char* text) {
    bool ok = false;
    const int size = QString::fromLocal8Bit(text).toInt(&ok);
    if (!ok || size < 16 || size > 1024)
        return std::nullopt;
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc < 5) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [ICON_FOLDER ICON_NAME SIZE...]\n", argv[0]);
        return 2;
    }
    std::vector<int> iconSizes;
    for (int i = 4; i < argc; ++i) {
        const std::optional<int> size = iconSize(argv[i]);
        if (!size) {
            std::fprintf(stderr, "not an icon size in pixels (16 to 1024): %s\n", argv[i]);
            return 2;
        }
        iconSizes.push_back(*size);
    }
    // Drawing needs no screen; the offscreen platform keeps this working on build machines.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Picture& picture : pictures()) {
        if (!drawPicture(picture.draw, picture.size, out.filePath(QString::fromUtf8(picture.name))))
            return 1;
    }
    if (iconSizes.empty())
        return 0;
    const QDir icons(QString::fromLocal8Bit(argv[2]));
    const QString iconFile = QString::fromLocal8Bit(argv[3]) + ".png";
    for (int size : iconSizes) {
        const QString folder = QString("hicolor/%1x%1/apps").arg(size);
        if (!icons.mkpath(folder)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(icons.filePath(folder)));
            return 1;
        }
        if (!drawPicture(launcher, size, icons.filePath(folder + "/" + iconFile)))
            return 1;
    }
    return 0;
}
