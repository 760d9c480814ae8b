/*
 * Turns a dial's values into shapes and texts, and touches back into values, by plain arithmetic
 * that keeps no state between calls. Speed and torque values are divided by percentUnit and
 * positions by 360 to become fractions of a turn; rotatedAbout then swings shapes laid out at
 * twelve o'clock into place. valueTurns is the gate for bars and needles: when it gives nothing,
 * they are not drawn. Size checks are written !(W > 0) so that NaN fails them too.
 */
#include "ui/gauges/dial_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rovanta {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Indexed by the DialKind enumerators, so the rows must keep their order.
constexpr DialStyle kStyles[] = {
    {0xFF2F91FF, 0, 1, "RPM", 6.7 / 8},  // speed
    {0xFF2DEDBB, 1, 2, "N.m", 6.7 / 8},  // torque
    {0xFF34C6E1, 0, 1, "°", 5.9 / 8},    // position
};

// The position bars end just short of a whole turn, so a reference past 360° never wraps around.
constexpr double kLastPositionTurn = 1.0 - 1e-12;

// Blends one colour channel, dropping the fraction. f leaves 0..1 for bars beyond 0.3 turn: near a
// whole turn it nears 2, and green, running from 235 to 82, comes to about −71 and is held to 0.
int indicatorChannel(int from, int to, double f) {
    const double v = std::trunc(from + (to - from) * f);
    // Also catches NaN, which must not reach the cast to int.
    if (!(v > 0))
        return 0;
    return v > 255 ? 255 : static_cast<int>(v);
}

}  // namespace

const DialStyle& dialStyle(DialKind kind) {
    return kStyles[static_cast<int>(kind)];
}

QRgb dialColour(DialKind kind, bool running) {
    return running ? dialStyle(kind).accent : kIdleDialColour;
}

bool dialRangeValid(DialKind kind, double maxValue) {
    if (kind == DialKind::position)
        return true;
    // Testing the product also refuses a full scale so large that × 2.5 overflows.
    return std::isfinite(percentUnit(maxValue)) && maxValue > 0;
}

// With a full scale of 100 a turn stands for 250, so 50 sits at 0.2 turn. The result is not held
// to the scale: 120 gives 0.48, and a position of 450° gives 1.25.
std::optional<double> valueTurns(DialKind kind, double maxValue, double value) {
    if (!dialRangeValid(kind, maxValue))
        return std::nullopt;
    // A tiny full scale can carry a finite value out past the doubles.
    const double turns = kind == DialKind::position ? value / 360 : value / percentUnit(maxValue);
    if (!std::isfinite(turns))
        return std::nullopt;
    return turns;
}

// About (160, 160), a quarter turn takes (160, 0) to (320, 160), three o'clock.
QPointF rotatedAbout(QPointF p, QPointF centre, double turns) {
    const double a = turns * kTwoPi;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const QPointF d = p - centre;
    // y grows downward, so this turns clockwise on screen.
    return {centre.x() + d.x() * c - d.y() * s, centre.y() + d.x() * s + d.y() * c};
}

QPolygonF rotatedAbout(const QRectF& r, QPointF centre, double turns) {
    // The corners go round the outline in order, which keeps the polygon convex, as the painter's
    // drawConvexPolygon needs.
    return QPolygonF({rotatedAbout(r.topLeft(), centre, turns),
                      rotatedAbout(r.topRight(), centre, turns),
                      rotatedAbout(r.bottomRight(), centre, turns),
                      rotatedAbout(r.bottomLeft(), centre, turns)});
}

std::vector<DialTick> dialTicks(DialKind kind, DialSize size) {
    std::vector<DialTick> ticks;
    if (kind == DialKind::position) {
        // d is a multiple of 6, so d % 5 == 0 leaves the multiples of 30: 12 major ticks among 60.
        for (int d = 0; d < 360; d += 6) ticks.push_back({d / 360.0, d % 5 == 0});
        return ticks;
    }
    const bool large = size == DialSize::large;
    const double step = large ? 0.01 : 0.02;
    const long majorEvery = large ? 5 : 10;
    // The extra 0.001 keeps the tick at 0.4 turn even when the added-up rounding lands just past
    // it.
    for (double t = -0.4; t <= 0.401; t += step) {
        // Rounding to whole hundredths removes the drift of the additions before the divisibility
        // test, so a t a hair off 0.35 still counts as 35 and is major on a large dial.
        const double hundredths = std::round(t * 100) / 100 * 100;
        ticks.push_back({t, static_cast<long>(std::trunc(hundredths)) % majorEvery == 0});
    }
    return ticks;
}

// Both kinds share their outer end, W / 2.2 from the centre; a major tick is wider and reaches
// further inward. At W = 320 they are about 7.5 and 3.9 long.
QRectF tickRect(double W, bool major) {
    const QPointF c(W / 2, W / 2);
    const double halfWidth = major ? W / 300 : W / 400;
    const double inner = major ? W / 2.32 : W / 2.26;
    return QRectF(QPointF(c.x() - halfWidth, c.y() - W / 2.2),
                  QPointF(c.x() + halfWidth, c.y() - inner));
}

std::vector<DialLabel> dialLabels(DialKind kind, double maxValue, double W) {
    std::vector<DialLabel> labels;
    const double unit = percentUnit(maxValue);
    if (kind != DialKind::position && !std::isfinite(unit))
        return labels;
    const QPointF c(W / 2, W / 2);
    const QPointF anchor(c.x(), W / 9);
    // The speed and torque tick at twelve o'clock may be a tiny remainder instead of exact zero;
    // fixedText keeps it from reading "-0".
    for (const DialTick& tick : dialTicks(kind, DialSize::large)) {
        if (!tick.major)
            continue;
        const QString text = kind == DialKind::position
                                 ? QString::number(std::lround(tick.turns * 360))
                                 : fixedText(tick.turns * unit, dialStyle(kind).labelDecimals);
        labels.push_back({text, rotatedAbout(anchor, c, tick.turns)});
    }
    return labels;
}

QString fixedText(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // −0.04 with one decimal formats as "-0.0" and becomes "0.0"; a single other digit, or the
    // letters of an infinity, keep the sign.
    if (text.startsWith('-') && std::all_of(text.begin() + 1, text.end(),
                                            [](QChar ch) { return ch == '0' || ch == '.'; })) {
        text.remove(0, 1);
    }
    return text;
}

QString valueText(DialKind kind, double value) {
    const DialStyle& style = dialStyle(kind);
    return fixedText(value, style.valueDecimals) + QString::fromUtf8(style.unit);
}

std::vector<double> indicatorSteps(DialKind kind, double maxValue, double refValue, double W) {
    std::vector<double> steps;
    const std::optional<double> turns = valueTurns(kind, maxValue, refValue);
    if (!turns || !(W > 0) || !std::isfinite(W))
        return steps;
    // On the circle of radius W / 2 this step is an arc of 4π, about 12.6 pixels, whatever W is.
    const double step = 4 / W;
    if (kind == DialKind::position) {
        const double r = std::clamp(*turns, 0.0, kLastPositionTurn);
        for (double s = 0; s < r + 0.001; s += step) steps.push_back(s);
        return steps;
    }
    const double r = std::clamp(*turns, -kDialEdgeTurns, kDialEdgeTurns);
    // The 0.001 lets the bar that falls on the reference itself be included despite rounding. At W
    // = 320 the step is 0.0125, so a reference at 0.2 turn gets 17 bars, and a reference of zero
    // still gets one at twelve o'clock.
    if (refValue >= 0) {
        for (double s = 0; s < r + 0.001; s += step) steps.push_back(s);
    } else {
        for (double s = 0; s > r - 0.001; s -= step) steps.push_back(s);
    }
    return steps;
}

QRgb indicatorColour(double turns) {
    const double f = (0.4 + turns) / 0.7;
    return qRgba(indicatorChannel(qRed(kIndicatorFrom), qRed(kIndicatorTo), f),
                 indicatorChannel(qGreen(kIndicatorFrom), qGreen(kIndicatorTo), f),
                 indicatorChannel(qBlue(kIndicatorFrom), qBlue(kIndicatorTo), f),
                 indicatorChannel(qAlpha(kIndicatorFrom), qAlpha(kIndicatorTo), f));
}

QRectF indicatorRect(double W) {
    return QRectF(QPointF(W / 2 - W / 80, 0), QPointF(W / 2 + W / 80, W / 30));
}

// The tip is W / 2.5 from the centre, short of the ticks, and the base runs through the centre.
// The turns are taken as given, so a value past full scale points past the last tick.
QPolygonF needle(double W, double turns, double halfBase) {
    const QPointF c(W / 2, W / 2);
    return QPolygonF({rotatedAbout(QPointF(c.x() - halfBase, c.y()), c, turns),
                      rotatedAbout(QPointF(c.x() + halfBase, c.y()), c, turns),
                      rotatedAbout(QPointF(c.x(), c.y() - W / 2.5), c, turns)});
}

std::optional<double> pos2Marker(DialKind kind, QPointF point, QSizeF area) {
    const double dx = point.x() - area.width() / 2;
    // Flipped so that up is positive, unlike widget coordinates.
    const double dy = area.height() / 2 - point.y();
    if ((dx == 0 && dy == 0) || !std::isfinite(dx) || !std::isfinite(dy))
        return std::nullopt;
    if (kind != DialKind::position) {
        // atan covers only the upper half, so points below the centre are moved half a turn: dx =
        // 100, dy = −100 gives −45° + 180° = 135°, or 0.375 turn. Touches in the gap at the bottom
        // go to the nearer end of the scale; straight down counts as −0.4.
        double a = std::atan(dx / dy);
        if (dy < 0)
            a += dx > 0 ? std::numbers::pi : -std::numbers::pi;
        return std::clamp(a / kTwoPi, -kDialEdgeTurns, kDialEdgeTurns);
    }
    const double r = std::sqrt(dx * dx + dy * dy);
    // The clamp keeps rounding in dx / r from making asin return NaN. The branches then unfold the
    // angle: down and left by equal amounts gives 180° + 45° = 225°, up and left 360° − 45° =
    // 315°.
    double a = std::asin(std::clamp(dx / r, -1.0, 1.0));
    if (dy < 0) {
        a = std::numbers::pi - a;
    } else if (dx < 0) {
        a += kTwoPi;
    }
    const double degrees = a * 180 / std::numbers::pi;
    // A touch a hair left of twelve o'clock rounds up to a whole turn, which is 0°.
    return degrees >= 360 ? degrees - 360 : degrees;
}

std::optional<double> touchTarget(DialKind kind, double maxValue, QPointF point, QSizeF area) {
    if (!dialRangeValid(kind, maxValue))
        return std::nullopt;
    const std::optional<double> marker = pos2Marker(kind, point, area);
    if (!marker || kind == DialKind::position)
        return marker;
    // The marker ends at ± 0.4 turn, and 0.4 × 2.5 is 1, so a touch reaches full scale at most.
    return *marker * percentUnit(maxValue);
}

std::array<double, 4> dialDiscs(DialSize size, double W) {
    if (size == DialSize::large)
        return {216, 184, 164, 126};
    return {W + 8, W * 2 / 3, W * 0.55, W * 0.4};
}

DialTexts dialTexts(DialKind kind, DialSize size, const DialValues& values) {
    const double W = values.meterSize;
    const QRgb colour = dialColour(kind, values.running);
    if (size == DialSize::mini)
        return {W * 4 / 5, {{valueText(kind, values.measValue), colour, 10}}};
    return {W * dialStyle(kind).textGap,
            {{valueText(kind, values.measValue), kMeasuredColour, 16},
             {valueText(kind, values.refValue), colour, 20}}};
}

double dialOuterSide(DialSize size, double W) {
    if (!(W > 0) || !std::isfinite(W))
        W = 0;
    // The pen is centred on the rim's circle, so half its width lies outside on each side. At W =
    // 320 this gives about 330.7, the widest on a large dial; at W = 100 a mini dial's outer disc
    // wins with 108.
    const double rim = W > 0 ? 2 * (W / 1.95) + kRimWidth : 0;
    return std::max({W, rim, dialDiscs(size, W)[0]});
}

DialScale dialScale(DialKind kind, DialSize size, const DialValues& values) {
    DialScale scale;
    const double W = values.meterSize;
    if (!(W > 0) || !std::isfinite(W))
        return scale;
    const QPointF c(W / 2, W / 2);
    const QRgb colour = dialColour(kind, values.running);
    scale.centre = c;
    scale.rimRadius = W / 1.95;
    scale.rimColour = size == DialSize::mini ? kMiniRimColour : colour;
    scale.tickColour = colour;
    const std::vector<DialTick> ticks = dialTicks(kind, size);
    scale.ticks.reserve(ticks.size());
    const QRectF major = tickRect(W, true);
    const QRectF minor = tickRect(W, false);
    for (const DialTick& tick : ticks) {
        scale.ticks.push_back(rotatedAbout(tick.major ? major : minor, c, tick.turns));
    }
    if (size == DialSize::large) {
        scale.labels = dialLabels(kind, values.maxValue, W);
        scale.labelPixelSize = W / 25;
    }
    return scale;
}

// `running` plays no part here, so the bars stay while the needles are gone.
std::vector<DialShape> dialBars(DialKind kind, DialSize size, const DialValues& values) {
    std::vector<DialShape> bars;
    const double W = values.meterSize;
    if (!(W > 0) || !std::isfinite(W) || size != DialSize::large)
        return bars;
    const QPointF c(W / 2, W / 2);
    const QRectF bar = indicatorRect(W);
    for (double s : indicatorSteps(kind, values.maxValue, values.refValue, W)) {
        bars.push_back({rotatedAbout(bar, c, s), indicatorColour(s)});
    }
    return bars;
}

std::vector<DialShape> dialNeedles(DialKind kind, DialSize /*size*/, const DialValues& values) {
    std::vector<DialShape> needles;
    const double W = values.meterSize;
    if (!(W > 0) || !std::isfinite(W) || !values.running)
        return needles;
    // Each needle depends on its own value: a NaN measurement still leaves the reference needle.
    // The reference comes second and so is painted on top.
    if (auto meas = valueTurns(kind, values.maxValue, values.measValue)) {
        needles.push_back({needle(W, *meas, W / 120), kMeasuredColour});
    }
    if (auto ref = valueTurns(kind, values.maxValue, values.refValue)) {
        needles.push_back({needle(W, *ref, W / 70), dialColour(kind, true)});
    }
    return needles;
}

DialPointers dialPointers(DialKind kind, DialSize size, const DialValues& values) {
    return {dialBars(kind, size, values), dialNeedles(kind, size, values)};
}

// Lists built with the same W add up the same steps, so exact comparison works. With W = 320 and a
// full scale of 100, going from 50 to 51 keeps the same 17 bars, while 53 adds one.
bool dialBarsDiffer(DialKind kind, DialSize size, const DialValues& a, const DialValues& b) {
    if (size != DialSize::large)
        return false;
    return indicatorSteps(kind, a.maxValue, a.refValue, a.meterSize) !=
           indicatorSteps(kind, b.maxValue, b.refValue, b.meterSize);
}

QRectF dialNeedleBounds(DialKind kind, DialSize size, const DialValues& values) {
    QRectF bounds;
    for (const DialShape& shape : dialNeedles(kind, size, values))
        bounds = bounds.united(shape.polygon.boundingRect());
    // Without this return, growing an empty box would yield a 3 × 3 one at the corner.
    if (bounds.isNull())
        return {};
    constexpr double kAntialiasing = 1.5;
    return bounds.adjusted(-kAntialiasing, -kAntialiasing, kAntialiasing, kAntialiasing);
}

QRectF dialTextBand(DialKind kind, DialSize size, const DialValues& values,
                    const std::vector<double>& lineHeights) {
    const double W = values.meterSize;
    if (!(W > 0) || !std::isfinite(W))
        return {};
    double height = 0;
    for (double h : lineHeights) height += h;
    const DialTexts texts = dialTexts(kind, size, values);
    // A pixel above and below for glyphs that reach past their line; a text wider than the
    // drawing area (a wild value) reaches past it on both sides.
    return QRectF(-W, texts.top - 1, 3 * W, height + 2);
}

bool liveValueChanged(double from, double to) {
    // Two NaNs count as unchanged; in the subtraction below they would report a change every time.
    if (std::isnan(from) || std::isnan(to))
        return std::isnan(from) != std::isnan(to);
    if (from == to)
        return false;  // equal infinities too
    return !(std::abs(to - from) <= 1e-8);
}

}  // namespace rovanta
