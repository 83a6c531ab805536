#pragma once

#include <QBasicTimer>
#include <QSlider>

namespace dorvane {

// A horizontal slider that notifies as a native trackbar does: on every step, on
// every movement of the dragged thumb, on the thumb's release and at the end of
// each move, whether or not the position changed. valueChanged would miss the
// repeats and the ends of moves.
class TrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TrackBar(QWidget* parent = nullptr);

signals:
    void notified(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    enum class MouseMove { None, Page, Drag };

    bool PageTowardsPointer();

    MouseMove mouseMove_ = MouseMove::None;
    SliderAction pageAction_ = SliderNoAction;
    int pointerX_ = 0;
    QBasicTimer pageRepeat_;
};

}  // namespace dorvane
