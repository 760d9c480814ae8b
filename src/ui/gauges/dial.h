#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QStaticText>
#include <QWidget>

#include <vector>

#include "ui/gauges/dial_geometry.h"

namespace rovanta {

// The pixels of a dial's backdrop image for a widget of `logical` size at `ratio`: whole device
// pixels covering the widget, and one more on the right and bottom.
[[nodiscard]] QSize backdropPixels(QSize logical, double ratio);

// What every dial has: its values, the discs, the dial itself and the value texts, all centred.
// Setters redraw only when a value really changed, and only what changed: a new measured value
// repaints the needles' old and new places and the texts, not the dial; Qt folds the redraws
// asked for between two frames into one, so a burst of samples costs one paint. The widget is a
// fixed square of side dialOuterSide(size, W): the W × W drawing area in its middle, with the rim's
// overhang and the discs around it. GUI thread.
class Dial : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] DialKind kind() const { return _kind; }
    [[nodiscard]] DialSize dialSize() const { return _size; }
    [[nodiscard]] const DialValues& values() const { return _values; }
    [[nodiscard]] bool running() const { return _values.running; }
    [[nodiscard]] double maxValue() const { return _values.maxValue; }
    [[nodiscard]] double measValue() const { return _values.measValue; }
    [[nodiscard]] double refValue() const { return _values.refValue; }
    [[nodiscard]] double meterSize() const { return _values.meterSize; }
    // The accent colour while running, white at 30 % otherwise.
    [[nodiscard]] QColor color() const;
    // The square W × W the dial is drawn in, in widget coordinates.
    [[nodiscard]] QRectF drawingArea() const;

    void setRunning(bool running);
    // The full scale of a speed or torque dial (rpm or N·m); the position dial has none.
    void setMaxValue(double maxValue);
    // Everything but the size, as when the home page rebuilds the dial with its new state.
    void setValues(const DialValues& values);
    // What the dial stands on. An opaque colour lets the dial paint its whole square itself, so
    // nothing beneath it is repainted with it and its cached scale is copied rather than blended;
    // a dial over other drawings keeps the default, transparent.
    void setBackground(const QColor& colour);

protected:
    Dial(DialKind kind, DialSize size, const DialValues& values, QWidget* parent);

    void setMeasValue(double measValue);
    void setRefValue(double refValue);
    void setRefMeas(double refValue, double measValue);
    // Called after `running` changed, before the redraw.
    virtual void runningChanged() {}

    void paintEvent(QPaintEvent* event) override;

private:
    // The discs and the scale change only with the state, so they are drawn once into an image;
    // the bars, which change only when the reference crosses a step, are drawn over a copy of it;
    // every frame in between draws just the needles and the texts over that.
    struct Backdrop {
        QImage image;
        bool running = false;
        double maxValue = 0;
        qreal ratio = 0;
        QFont font;
        QColor background;
    };
    // A value text, laid out once and kept while it reads the same.
    static constexpr std::size_t kRecentTexts = 16;
    struct ShapedText {
        QString text;
        QStaticText laidOut;
    };
    struct TextLine {
        QString text;
        int pixelSize = 0;
        QFont base;  // the widget's font it was made from
        QFont font;
        QStaticText laidOut;
        double height = 0;
        // Texts this line showed lately, still shaped: a reading that wavers between a few values
        // is shaped once per value, not once per frame.
        std::vector<ShapedText> recent;
        std::size_t nextRecent = 0;  // the oldest, replaced when the list is full
    };
    [[nodiscard]] bool _backdropFits(qreal ratio) const;
    void _renderBackdrop(qreal ratio);
    void _renderBars();
    // Asks for the repaint of what differs between the values shown and `next`.
    void _updateFor(const DialValues& next);
    [[nodiscard]] std::vector<double> _lineHeights();
    TextLine& _laidOut(std::size_t index, const QString& text, int pixelSize);

    QColor _background = Qt::transparent;
    DialKind _kind;
    DialSize _size;
    DialValues _values;
    Backdrop _backdrop;
    QImage _withBars;  // the backdrop with the bars of `_barsFor` over it
    DialValues _barsFor;
    bool _barsValid = false;
    std::vector<TextLine> _lines;
};

}  // namespace rovanta
