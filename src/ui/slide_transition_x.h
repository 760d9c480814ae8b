#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace rovanta {

// The horizontal shift of a child in the slide transition, in pixels, for an animation value
// t from 0 to 1: one full width to the right at 0, none at 1; negated while the child leaves
// (the animation runs in reverse), so the leaving child moves out to the left.
double slideOffsetX(double width, double t, bool reverse);

// Shows one child at a time. A new child slides in from the right while the old one slides out
// to the left over `durationMs`; the children are moved, not painted as pictures, so touches hit
// each child where it is drawn. Owns its children. GUI thread.
class SlideTransitionX : public QWidget {
    Q_OBJECT
public:
    explicit SlideTransitionX(int durationMs = 500, QWidget* parent = nullptr);

    // Switches to `child` (taking ownership); the first child appears without animation. The
    // previous child is deleted once it has left.
    void setChild(QWidget* child);
    [[nodiscard]] QWidget* child() const { return _current; }
    [[nodiscard]] bool isAnimating() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(double t);
    void finish();

    int _durationMs;
    QPointer<QWidget> _current;
    QPointer<QWidget> _leaving;
    QVariantAnimation* _animation;
};

}  // namespace rovanta
