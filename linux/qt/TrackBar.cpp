#include "linux/qt/TrackBar.h"

#include <optional>
#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimerEvent>

namespace dorvane {

namespace {

// Qt's own slider timings for a held button: a pause, then a steady repeat.
constexpr int kPageRepeatDelayMs = 500;
constexpr int kPageRepeatMs = 50;

// The native control's step keys, each sending its own notification; Up and Page Up
// move towards the minimum, as there.
std::optional<QAbstractSlider::SliderAction> KeyAction(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return QAbstractSlider::SliderSingleStepSub;  // line up
    case Qt::Key_Right:
    case Qt::Key_Down:
        return QAbstractSlider::SliderSingleStepAdd;  // line down
    case Qt::Key_PageUp:
        return QAbstractSlider::SliderPageStepSub;  // page up
    case Qt::Key_PageDown:
        return QAbstractSlider::SliderPageStepAdd;  // page down
    case Qt::Key_Home:
        return QAbstractSlider::SliderToMinimum;  // top
    case Qt::Key_End:
        return QAbstractSlider::SliderToMaximum;  // bottom
    default:
        return std::nullopt;
    }
}

}  // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Every step (keys, auto-repeat, channel clicks and their repeat) and the thumb
    // track of a drag notify here; the slider position is already the new one.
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
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    pointerX_ = event->position().toPoint().x();
    if (thumb.contains(event->position().toPoint())) {
        QSlider::mousePressEvent(event);
        mouseMove_ = MouseMove::Drag;
        return;
    }
    // Anywhere off the thumb pages towards the pointer, as the native channel does:
    // at once, then repeatedly while held, in the one direction, until the thumb
    // reaches the pointer. Qt's own repeat would snap the thumb onto the pointer.
    event->accept();
    mouseMove_ = MouseMove::Page;
    pageAction_ = pointerX_ < thumb.left() ? SliderPageStepSub : SliderPageStepAdd;
    if (PageTowardsPointer())
        pageRepeat_.start(kPageRepeatDelayMs, this);
}

void TrackBar::mouseMoveEvent(QMouseEvent* event)
{
    if (mouseMove_ == MouseMove::Page) {
        pointerX_ = event->position().toPoint().x();
        event->accept();
        return;
    }
    QSlider::mouseMoveEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (mouseMove_ == MouseMove::None || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pageRepeat_.stop();
    if (std::exchange(mouseMove_, MouseMove::None) == MouseMove::Drag) {
        QSlider::mouseReleaseEvent(event);
        // Thumb position: the dragged thumb let go.
        emit notified(value());
    }
    event->accept();
    // End of a move: the button let go after a page click or a drag.
    emit notified(value());
}

void TrackBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != pageRepeat_.timerId()) {
        QSlider::timerEvent(event);
        return;
    }
    const int end = pageAction_ == SliderPageStepAdd ? maximum() : minimum();
    if (sliderPosition() != end && PageTowardsPointer())
        pageRepeat_.start(kPageRepeatMs, this);
    else
        pageRepeat_.stop();
}

// One page step, unless the thumb has reached the pointer or passed it.
bool TrackBar::PageTowardsPointer()
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool beyondThumb =
        pageAction_ == SliderPageStepAdd ? pointerX_ > thumb.right() : pointerX_ < thumb.left();
    if (!beyondThumb)
        return false;
    triggerAction(pageAction_);
    return true;
}

}  // namespace dorvane
