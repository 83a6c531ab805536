#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QPointF>
#include <QWidget>

#include "core/BrickControl.h"

class QLabel;
class QPushButton;

namespace dorvane {

class SdlVirtualStick;

// The field the on-screen stick's knob moves in. The mouse drags the knob and
// lets it spring back to the centre; while its window is active, held arrow keys
// push the stick all the way their way and held keys 1 to 4 hold the buttons.
// The dead band of each axis is drawn, so the nine zones show.
class StickField : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::StickField)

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
    std::function<void(bool)> keysDriveChanged;

    // How long a release from the window system waits for the press that would
    // make it half of a key's repeat.
    static constexpr int kRepeatPairMs = 25;

    // Takes a press or release of an arrow key or of a key 1 to 4 (the digit
    // row's keys by their place, whatever the layout, and the keypad's), from
    // whichever widget of the window it reached. Keys with Ctrl or Alt stay
    // with that widget.
    bool TakeKey(QKeyEvent* event);
    // The keys drive while the field's window is active, and, with an area
    // given, while the focus is inside it or nowhere.
    bool keysDrive() const;
    // For a window that holds controls of another's, whose keys are theirs.
    void SetKeysArea(QWidget* area);
    // Lets go of every held key, as when the keys stop reaching the field. The
    // keys still held down then repeat into whatever has the focus now: their
    // repeats go nowhere, in any window of the program, until they are released.
    void ReleaseKeys();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF Travel() const;
    Position FromPixels(QPointF point) const;
    void Settle(bool pressed = true);
    void SetKey(int key, bool down);
    void KeysMayHaveMoved();

    std::optional<Position> dragged_;
    // Arrow keys held: left, right, up, down.
    std::array<bool, 4> arrows_{};
    // Per key, arrows then buttons: the release waiting for a repeat's press.
    std::array<std::optional<quint64>, 4 + kButtonCount> releasing_{};
    quint64 releases_ = 0;
    // Per key: down as the field last took it.
    std::array<bool, 4 + kButtonCount> down_{};
    // Per key let go of while held: empty while it is still down, else the time of
    // the release that may yet be half of a repeat.
    std::array<std::optional<std::optional<quint64>>, 4 + kButtonCount> swallowing_{};
    Position position_{32768, 32768};
    QWidget* keysArea_ = nullptr;
    bool keysDrove_ = false;
};

// The on-screen stick: its field, buttons 1 to 4, where it stands, and which
// joystick the program reads. Everything it does goes to the SDL virtual device.
class StickPad : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::StickPad)

public:
    explicit StickPad(SdlVirtualStick& stick, QWidget* parent = nullptr);

    StickField* field() const { return field_; }
    // Says again which joystick is read. SDL notices devices as the poll reads,
    // so the pad asks when it is shown and whenever it is used.
    void ShowJoysticks();
    // While no board is linked, the pad says its keys drive nothing, whatever has them.
    void SetNoBoard(bool noBoard);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetButton(int button, bool byMouse, bool down);
    void ShowKeysDrive();

    SdlVirtualStick& stick_;
    StickField* field_;
    std::array<QPushButton*, kButtonCount> buttons_{};
    // Per button: held by the mouse, held by its key.
    std::array<std::array<bool, 2>, kButtonCount> held_{};
    QLabel* keys_;
    QLabel* where_;
    QLabel* reading_;
    bool noBoard_ = false;
};

}  // namespace dorvane
