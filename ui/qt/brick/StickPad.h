#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QPointF>
#include <QWidget>

class QLabel;
class QPushButton;

namespace dorvane {

class SdlVirtualStick;

// The field the on-screen stick's knob moves in. The mouse drags the knob and
// lets it spring back to the centre; while the field has focus, held arrow keys
// push the stick all the way their way and held keys 1 to 4 hold the buttons.
// The dead band of each axis is drawn, so the nine zones show.
class StickField : public QWidget {
public:
    // The knob's position on the reading's scale, 0..65535 each way.
    struct Position {
        std::uint32_t x;
        std::uint32_t y;
        friend bool operator==(const Position&, const Position&) = default;
    };

    explicit StickField(QWidget* parent = nullptr);

    Position position() const { return position_; }
    // Where the knob shows at a position, in the field's pixels.
    QPointF KnobCentre(Position position) const;

    // `pressed`: by a press or a drag, not by letting go of a key.
    std::function<void(Position, bool pressed)> moved;
    std::function<void(int button, bool down)> buttonKey;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF Travel() const;
    Position FromPixels(QPointF point) const;
    bool KeyChanged(QKeyEvent* event, bool down);
    void Settle(bool pressed = true);

    std::optional<Position> dragged_;
    // Arrow keys held: left, right, up, down.
    std::array<bool, 4> arrows_{};
    Position position_{32768, 32768};
};

// The on-screen stick: its field, buttons 1 to 4, where it stands, and which
// joystick the program reads. Everything it does goes to the SDL virtual device.
class StickPad : public QWidget {
public:
    explicit StickPad(SdlVirtualStick& stick, QWidget* parent = nullptr);

    StickField* field() const { return field_; }
    // Says again which joystick is read. SDL notices devices as the poll reads,
    // so the pad asks when it is shown and whenever it is used.
    void ShowJoysticks();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetButton(int button, bool byMouse, bool down);

    SdlVirtualStick& stick_;
    StickField* field_;
    std::array<QPushButton*, 4> buttons_{};
    // Per button: held by the mouse, held by its key.
    std::array<std::array<bool, 2>, 4> held_{};
    QLabel* where_;
    QLabel* reading_;
};

}  // namespace dorvane
