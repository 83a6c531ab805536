#pragma once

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
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class MouseMove { None, Page, Drag };
    MouseMove mouseMove_ = MouseMove::None;
};

}  // namespace dorvane
