#pragma once

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// Everything a dial draws, as pure functions of its values: no painter, no widget. A position on a
// dial is a fraction of a turn, clockwise from twelve o'clock. All lengths are logical pixels in
// the dial's square drawing area of side W, whose centre is the dial's centre.

namespace rovanta {

// The quantity a dial shows: speed in rpm, torque in N·m at the output shaft, position in degrees.
enum class DialKind { speed, torque, position };

// The large dials of the control mode in use and the small ones beside them.
enum class DialSize { large, mini };

// How the dials of the three quantities differ; everything else is one design.
struct DialStyle {
    QRgb accent;        // the dial's colour while the motor runs
    int labelDecimals;  // decimals of the scale labels (large dials)
    int valueDecimals;  // decimals of the value texts
    const char* unit;   // written right after the value texts
    double textGap;     // large dial: gap above the value texts, as a fraction of W
};

[[nodiscard]] const DialStyle& dialStyle(DialKind kind);

// The fields a dial is drawn from. `maxValue` is the full scale of the speed and torque dials
// (± `maxValue` sits at ± 0.4 turn); the position dial has no range and ignores it.
struct DialValues {
    bool running = false;
    double maxValue = 0;
    double measValue = 0;
    double refValue = 0;
    double meterSize = 320;  // W
};

inline constexpr QRgb kMeasuredColour = 0x8AFFFFFF;  // white at 54 %: measured needle and text
inline constexpr QRgb kIdleDialColour = 0x4DFFFFFF;  // white at 30 %
inline constexpr QRgb kMiniRimColour = 0xFF3B3B4F;
inline constexpr QRgb kIndicatorFrom = 0xFFFFEB3B;  // Material yellow 500
inline constexpr QRgb kIndicatorTo = 0xFFFF5252;    // Material red A200
inline constexpr double kRimWidth = 2.5;
inline constexpr double kDialEdgeTurns = 0.4;  // ± full scale on the speed and torque dials

// The accent while running, white at 30 % otherwise.
[[nodiscard]] QRgb dialColour(DialKind kind, bool running);

// The value one full turn stands for on a speed or torque dial: 2.5 × `maxValue`.
[[nodiscard]] inline double percentUnit(double maxValue) {
    return maxValue * 2.5;
}

// Whether the dial has a scale to place values on: always for the position dial; for speed and
// torque only with a finite, positive full scale. Without one the dial draws no bars or needles
// and ignores touches.
[[nodiscard]] bool dialRangeValid(DialKind kind, double maxValue);

// Where `value` sits, in turns; nothing without a range or for a value that is not finite.
[[nodiscard]] std::optional<double> valueTurns(DialKind kind, double maxValue, double value);

// `p` turned by `turns` clockwise about `centre`.
[[nodiscard]] QPointF rotatedAbout(QPointF p, QPointF centre, double turns);
[[nodiscard]] QPolygonF rotatedAbout(const QRectF& r, QPointF centre, double turns);

// One tick of the scale.
struct DialTick {
    double turns;
    bool major;
};

// The scale's ticks. Speed and torque step from −0.4 turn by 0.01 (large) or 0.02 (mini),
// accumulating the additions' rounding as the turns have always been counted; major at every 0.05
// (large) or 0.1 (mini) turn. Position: every 6°, major every 30°.
[[nodiscard]] std::vector<DialTick> dialTicks(DialKind kind, DialSize size);

// A tick at twelve o'clock, before it is turned into place.
[[nodiscard]] QRectF tickRect(double W, bool major);

// One scale label: its text, and the centre of the upright text.
struct DialLabel {
    QString text;
    QPointF centre;
};

// The labels of a large dial's major ticks: t × percentUnit (speed, torque) or the degrees. None
// when the full scale is not finite.
[[nodiscard]] std::vector<DialLabel> dialLabels(DialKind kind, double maxValue, double W);

// `value` with `decimals` decimals; a value that rounds to zero never reads "-0".
[[nodiscard]] QString fixedText(double value, int decimals);

// The value texts below the button: "12.5RPM", "0.80N.m", "90.0°".
[[nodiscard]] QString valueText(DialKind kind, double value);

// The turns at which the indicator bars stand, from twelve o'clock toward the reference in steps
// of 4 ÷ W turn. The reference is held to the dial's range first (± 0.4 turn; position [0, 1)
// turn), so a wild reference never draws past the scale.
[[nodiscard]] std::vector<double> indicatorSteps(DialKind kind, double maxValue, double refValue,
                                                 double W);

// A bar at `turns`: yellow at −0.4 turn, red at 0.3 turn, the channels held to 0..255 beyond.
[[nodiscard]] QRgb indicatorColour(double turns);

// A bar at twelve o'clock, before it is turned into place.
[[nodiscard]] QRectF indicatorRect(double W);

// A needle of half-base `halfBase` pointing at `turns`: a triangle from the centre outward.
[[nodiscard]] QPolygonF needle(double W, double turns, double halfBase);

// The dial position of a touch `point`, taken relative to the drawing area of size `area`: turns,
// held to ± 0.4, on the speed and torque dials; degrees, 0 ≤ d < 360, on the position dial.
// Nothing for a touch at the exact centre, which points nowhere.
[[nodiscard]] std::optional<double> pos2Marker(DialKind kind, QPointF point, QSizeF area);

// The target a touch picks: pos2Marker's turns × percentUnit, or its degrees. Nothing without a
// range or at the centre.
[[nodiscard]] std::optional<double> touchTarget(DialKind kind, double maxValue, QPointF point,
                                                QSizeF area);

// The diameters of the four decorative discs under a dial, outermost first. The large dial's are
// fixed, the small dial's follow W.
[[nodiscard]] std::array<double, 4> dialDiscs(DialSize size, double W);

// One line of the value texts under a dial's centre.
struct DialText {
    QString text;
    QRgb colour;
    int pixelSize;
};

// The value texts, from `top` down. Large dial: the measured value (16, white at 54 %) and the
// reference (20, in the dial's colour) from W × textGap. Small dial: the measured value only (10,
// in the dial's colour) from W × 4 ÷ 5.
struct DialTexts {
    double top = 0;
    std::vector<DialText> lines;
};

[[nodiscard]] DialTexts dialTexts(DialKind kind, DialSize size, const DialValues& values);

// The side of the square that holds everything a dial draws, all centred: the drawing area W, the
// rim, which reaches a little past it, or the outer disc, whichever is widest. 0 for a W that is
// not a positive size, apart from the large dial's discs.
[[nodiscard]] double dialOuterSide(DialSize size, double W);

// A filled shape and its colour.
struct DialShape {
    QPolygonF polygon;
    QRgb colour;
};

// The still layer of a dial, in drawing-area coordinates: rim, ticks and labels. It changes only
// with the state (`running`, `maxValue`) and the size, so it can be drawn once and reused.
struct DialScale {
    QPointF centre;
    double rimRadius = 0;
    QRgb rimColour = 0;
    QRgb tickColour = 0;  // ticks and labels
    std::vector<QPolygonF> ticks;
    std::vector<DialLabel> labels;
    double labelPixelSize = 0;
};

// The moving layer: the indicator bars and the needles (measured first, then the reference).
struct DialPointers {
    std::vector<DialShape> bars;
    std::vector<DialShape> needles;
};

// Both layers for these values; empty for a drawing area that is not a positive size.
[[nodiscard]] DialScale dialScale(DialKind kind, DialSize size, const DialValues& values);
[[nodiscard]] DialPointers dialPointers(DialKind kind, DialSize size, const DialValues& values);
// The two parts of the moving layer on their own: the bars change only with the reference, and
// then only when it crosses a step, so they are kept with the scale between changes.
[[nodiscard]] std::vector<DialShape> dialBars(DialKind kind, DialSize size,
                                              const DialValues& values);
[[nodiscard]] std::vector<DialShape> dialNeedles(DialKind kind, DialSize size,
                                                 const DialValues& values);
// Whether the bars of `a` and `b` differ (same kind, size and W).
[[nodiscard]] bool dialBarsDiffer(DialKind kind, DialSize size, const DialValues& a,
                                  const DialValues& b);
// What a needle covers on screen, in drawing-area coordinates: the bounding box of the needles,
// grown by the pixel that antialiasing touches around them; empty without needles.
[[nodiscard]] QRectF dialNeedleBounds(DialKind kind, DialSize size, const DialValues& values);
// The band the value texts are drawn in, in drawing-area coordinates, given the heights of their
// lines (as the font gives them): from the texts' top down, a drawing area's width to either side
// of the drawing area, for a text that runs wider than the dial.
[[nodiscard]] QRectF dialTextBand(DialKind kind, DialSize size, const DialValues& values,
                                  const std::vector<double>& lineHeights);

// Whether a live value has moved enough to redraw (more than 1e-8; NaN counts as a value).
[[nodiscard]] bool liveValueChanged(double from, double to);

}  // namespace rovanta
