/*
 * Moves two child widgets side by side with one animation value. setChild ends a move still
 * running, makes the current child the leaving one and starts the animation; place turns each
 * value into positions, and finish removes the leaving child.
 */
#include "ui/slide_transition_x.h"

#include <QResizeEvent>
#include <QVariantAnimation>

namespace rovanta {

double slideOffsetX(double width, double t, bool reverse) {
    double shift = (1.0 - t) * width;
    return reverse ? -shift : shift;
}

SlideTransitionX::SlideTransitionX(int durationMs, QWidget* parent)
    : QWidget(parent), _durationMs(durationMs), _animation(new QVariantAnimation(this)) {
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(_durationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { place(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] { finish(); });
}

bool SlideTransitionX::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void SlideTransitionX::setChild(QWidget* child) {
    if (child == _current)
        return;
    // stop() does not emit finished, so the cleanup is called by hand; otherwise the older leaving
    // child would be forgotten undeleted.
    if (isAnimating()) {
        _animation->stop();
        finish();
    }
    _leaving = _current;
    _current = child;
    if (child) {
        child->setParent(this);
        child->show();
    }
    if (!_leaving || _durationMs <= 0) {
        finish();
        return;
    }
    place(0.0);
    _animation->start();
}

void SlideTransitionX::place(double t) {
    // At width 800 and t = 0.25 the new child is at 600 and the leaving one at -200, edge to edge.
    const int w = width();
    if (_current)
        _current->setGeometry(static_cast<int>(slideOffsetX(w, t, false)), 0, w, height());
    // The leaving child runs the same animation backwards: its own value is 1 − t.
    if (_leaving)
        _leaving->setGeometry(static_cast<int>(slideOffsetX(w, 1.0 - t, true)), 0, w, height());
}

void SlideTransitionX::finish() {
    if (_leaving) {
        _leaving->hide();
        // Deletion waits for the event loop, as the child may itself have caused the switch.
        _leaving->deleteLater();
    }
    _leaving = nullptr;
    place(1.0);
}

void SlideTransitionX::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // During a move the next animation value uses the new width.
    if (!isAnimating())
        place(1.0);
}

}  // namespace rovanta
