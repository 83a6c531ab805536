#include "ui/qt/TrackBar.h"

#include <optional>
#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>

namespace dorvane {

namespace {

// The native control's keys: Up and Page Up move towards the minimum.
std::optional<QAbstractSlider::SliderAction> KeyAction(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return QAbstractSlider::SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return QAbstractSlider::SliderSingleStepAdd;
    case Qt::Key_PageUp:
        return QAbstractSlider::SliderPageStepSub;
    case Qt::Key_PageDown:
        return QAbstractSlider::SliderPageStepAdd;
    case Qt::Key_Home:
        return QAbstractSlider::SliderToMinimum;
    case Qt::Key_End:
        return QAbstractSlider::SliderToMaximum;
    default:
        return std::nullopt;
    }
}

}  // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Line, page, Home and End steps, from keys (auto-repeat too) and from clicks on
    // the channel (their hold-down repeat too), and each new position of a dragged
    // thumb. The slider position is already the new one; value() follows after.
    connect(this, &QAbstractSlider::actionTriggered, this, [this] { emit notified(sliderPosition()); });
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    const auto action = KeyAction(event->key());
    if (!action) {
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(*action);
    event->accept();
}

void TrackBar::keyReleaseEvent(QKeyEvent* event)
{
    // End of a move: a step key let go. Auto-repeat releases are not the key's own.
    if (KeyAction(event->key()) && !event->isAutoRepeat()) {
        event->accept();
        emit notified(value());
        return;
    }
    QSlider::keyReleaseEvent(event);
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    if (event->isAccepted())
        mouseMove_ = isSliderDown() ? MouseMove::Drag : MouseMove::Page;
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (mouseMove_ == MouseMove::None || event->buttons() != Qt::NoButton)
        return;
    // Thumb position: the dragged thumb let go.
    if (std::exchange(mouseMove_, MouseMove::None) == MouseMove::Drag)
        emit notified(value());
    // End of a move: the button let go after a page click or a drag.
    emit notified(value());
}

}  // namespace dorvane
