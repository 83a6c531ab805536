#include "linux/qt/brick/StickPad.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include "core/MixStick.h"
#include "linux/qt/brick/Accessible.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/Tones.h"
#include "linux/sdl/SdlVirtualStick.h"

namespace dorvane {

namespace {

// A double, so that dividing a position by it keeps the fraction; the integer constant would give
// 0 for anything short of full travel.
constexpr double kFullTravel = SdlVirtualStick::kFullTravel;
constexpr int kKnobRadius = 9;
// These index arrows_ and releasing_, and KeyOf returns them, so they must stay below
// kFirstButtonKey.
constexpr int kArrowLeft = 0, kArrowRight = 1, kArrowUp = 2, kArrowDown = 3;

// X11 and Wayland key codes of the digit row's keys 1 to 4, which type other
// characters (or need Shift) on some layouts.
constexpr quint32 kDigitOneKeyCode = 10;

// Held arrows push the stick all the way; opposite arrows cancel out.
std::uint32_t AxisFromArrows(bool low, bool high)
{
    if (low == high)
        return SdlVirtualStick::kCentre;
    // The low end is left or up, because y grows downwards as it does on the screen.
    return low ? 0 : SdlVirtualStick::kFullTravel;
}

// Where the pad is narrow, a text breaks after its colon, and only there.
QString BreakingAfterColon(QString text)
{
    const qsizetype colon = text.indexOf(u':');
    for (qsizetype i = colon + 2; colon >= 0 && i < text.size(); ++i) {
        if (text[i] == u' ')
            text[i] = QChar(0x00a0);
    }
    return text;
}

QString PositionText(StickField::Position position)
{
    return QStringLiteral("X %1   Y %2").arg(labels::ReadingText(position.x), labels::ReadingText(position.y));
}

}  // namespace

StickField::StickField(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StickField"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(120, 120);
    setToolTip(tr("Drag the knob, or hold the arrow keys; keys 1 to 4 hold the buttons."));
    accessible::ExposeStick(this);
}

QSize StickField::sizeHint() const
{
    return {150, 150};
}

QRectF StickField::Travel() const
{
    // The margin lets the knob and its outline reach each edge without being cut off. A 150 by 150
    // field gives 150 - 2 * 11 = 128 pixels of travel, starting at 11. The minimum size of 120
    // still leaves 98, so FromPixels does not divide by zero.
    const double side = std::min(width(), height()) - 2.0 * (kKnobRadius + 2);
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

QPointF StickField::KnobCentre(Position position) const
{
    const QRectF travel = Travel();
    return {travel.left() + position.x / kFullTravel * travel.width(),
            travel.top() + position.y / kFullTravel * travel.height()};
}

StickField::Position StickField::FromPixels(QPointF point) const
{
    // The inverse of KnobCentre. In a 150 pixel wide field, x = 75 gives (75 - 11) / 128 = 0.5,
    // half of full travel, and x = 5 comes out negative and is clamped to 0. So a drag that leaves
    // the field holds the knob at the edge.
    const QRectF travel = Travel();
    const auto axis = [](double at, double start, double length) {
        return static_cast<std::uint32_t>(std::lround(std::clamp((at - start) / length, 0.0, 1.0) * kFullTravel));
    };
    return {axis(point.x(), travel.left(), travel.width()), axis(point.y(), travel.top(), travel.height())};
}

void StickField::Settle(bool pressed)
{
    const Position now = dragged_ ? *dragged_
                                  : Position{AxisFromArrows(arrows_[kArrowLeft], arrows_[kArrowRight]),
                                             AxisFromArrows(arrows_[kArrowUp], arrows_[kArrowDown])};
    if (now == position_)
        return;
    position_ = now;
    update();
    accessible::StickMoved(this);
    if (moved)
        moved(position_, pressed);
}

void StickField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press anywhere in the field takes the knob there.
    dragged_ = FromPixels(event->position());
    Settle();
}

void StickField::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag that began with a left press in this field moves the knob.
    if (!dragged_ || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    dragged_ = FromPixels(event->position());
    Settle();
}

void StickField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragged_)
        return QWidget::mouseReleaseEvent(event);
    // With the drag gone, Settle falls back to the arrows, which means the centre when none is
    // held.
    dragged_.reset();
    Settle();
}

namespace {

// The field's keys in one row: the arrows, then buttons 1 to 4.
constexpr int kFirstButtonKey = 4;

// Which of the field's keys an event is, or -1.
int KeyOf(const QKeyEvent& event)
{
    // The key's place is tried before its character, so the digit row works whatever the layout
    // types there. Code 11 is the second key and gives 4 + 1 = 5, which SetKey reads as button 2.
    const quint32 code = event.nativeScanCode();
    if (code >= kDigitOneKeyCode && code < kDigitOneKeyCode + kButtonCount)
        return kFirstButtonKey + static_cast<int>(code - kDigitOneKeyCode);
    // Catches digits that come from elsewhere, such as the numeric keypad, or events that carry no
    // scan code.
    if (event.key() >= Qt::Key_1 && event.key() < Qt::Key_1 + kButtonCount)
        return kFirstButtonKey + event.key() - Qt::Key_1;
    switch (event.key()) {
    case Qt::Key_Left:
        return kArrowLeft;
    case Qt::Key_Right:
        return kArrowRight;
    case Qt::Key_Up:
        return kArrowUp;
    case Qt::Key_Down:
        return kArrowDown;
    default:
        return -1;
    }
}

}  // namespace

// A held key repeats, and only its first press and its last release count.
// Qt marks most repeats; with several keys down, X's repeat also comes as a
// release and a press of the same key at one moment that Qt did not see
// together and left unmarked. So a release from the window system waits a
// moment for such a press, which then cancels it. A release with no time came
// from no window system, and counts at once.
bool StickField::TakeKey(QKeyEvent* event)
{
    // The result says whether the field took the key. It is true even when nothing changes, as for
    // a repeat, so that the callers do not hand the event on to QWidget.
    const bool down = event->type() == QEvent::KeyPress;
    if ((!down && event->type() != QEvent::KeyRelease) || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    const int key = KeyOf(*event);
    if (key < 0)
        return false;
    if (event->isAutoRepeat())
        return true;
    // Holds the number of the release that is waiting for this key, or nothing.
    auto& releasing = releasing_[static_cast<std::size_t>(key)];
    // This press is the second half of a repeat. The key never counted as released, so SetKey is
    // not called and the stick does not twitch.
    if (down && releasing) {
        releasing.reset();
        return true;
    }
    if (down || event->timestamp() == 0) {
        releasing.reset();
        SetKey(key, down);
        return true;
    }
    // Each waiting release gets its own number, so a timer can tell whether it is still the
    // current one. If release 7 is cancelled by a press and release 8 follows at once, the timer
    // of 7 finds 8 and does nothing, and the timer of 8 lets the key go.
    releasing = ++releases_;
    // With the field as its context, the timer is dropped if the field is destroyed first.
    QTimer::singleShot(kRepeatPairMs, this, [this, key, release = releases_] {
        auto& waiting = releasing_[static_cast<std::size_t>(key)];
        if (waiting == release) {
            waiting.reset();
            SetKey(key, false);
        }
    });
    return true;
}

void StickField::SetKey(int key, bool down)
{
    down_[static_cast<std::size_t>(key)] = down;
    if (key >= kFirstButtonKey) {
        if (buttonKey)
            buttonKey(key - kFirstButtonKey + 1, down);
        return;
    }
    arrows_[static_cast<std::size_t>(key)] = down;
    Settle(down);
}

void StickField::keyPressEvent(QKeyEvent* event)
{
    if (!TakeKey(event))
        QWidget::keyPressEvent(event);
}

void StickField::keyReleaseEvent(QKeyEvent* event)
{
    if (!TakeKey(event))
        QWidget::keyReleaseEvent(event);
}

bool StickField::keysDrive() const
{
    if (!isActiveWindow())
        return false;
    const QWidget* focus = window()->focusWidget();
    return !keysArea_ || !focus || focus == keysArea_ || keysArea_->isAncestorOf(focus);
}

void StickField::SetKeysArea(QWidget* area)
{
    keysArea_ = area;
    connect(qApp, &QApplication::focusChanged, this, &StickField::KeysMayHaveMoved);
}

void StickField::KeysMayHaveMoved()
{
    const bool drive = keysDrive();
    if (!drive)
        ReleaseKeys();
    update();
    if (std::exchange(keysDrove_, drive) != drive && keysDriveChanged)
        keysDriveChanged(drive);
}

void StickField::ReleaseKeys()
{
    bool swallowing = false;
    for (std::size_t key = 0; key < down_.size(); ++key) {
        if (down_[key])
            swallowing_[key].emplace();
        swallowing = swallowing || swallowing_[key];
    }
    if (swallowing)
        qApp->installEventFilter(this);
    down_ = {};
    arrows_ = {};
    releasing_ = {};
    if (buttonKey) {
        for (int button = 1; button <= kButtonCount; ++button)
            buttonKey(button, false);
    }
    Settle(false);
}

// Sees every key event of the program while a key let go of is held. Its
// repeats, marked or as a release and a press at one moment, are swallowed; so
// is its release. A press that is no repeat is the key pressed anew, and goes on.
bool StickField::eventFilter(QObject* watched, QEvent* event)
{
    const bool down = event->type() == QEvent::KeyPress;
    if (!down && event->type() != QEvent::KeyRelease)
        return QWidget::eventFilter(watched, event);
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = KeyOf(*keyEvent);
    if (key < 0 || !swallowing_[static_cast<std::size_t>(key)])
        return false;
    std::optional<quint64>& released = *swallowing_[static_cast<std::size_t>(key)];
    const bool repeat = keyEvent->isAutoRepeat();
    // A press well after the key's release (or after one from no window system) is the key pressed anew.
    if (down && !repeat && released && (*released == 0 || keyEvent->timestamp() - *released > kRepeatPairMs)) {
        swallowing_[static_cast<std::size_t>(key)].reset();
        if (std::ranges::none_of(swallowing_, [](const auto& entry) { return entry.has_value(); }))
            qApp->removeEventFilter(this);
        return false;
    }
    // A bare release may be half of a repeat; anything else says the key is still down.
    if (!down && !repeat)
        released = keyEvent->timestamp();
    else
        released.reset();
    return true;
}

// A popup takes the keys, releases included, while the window stays active.
void StickField::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        ReleaseKeys();
}

// Keys released in another window never come here; let go of everything held.
bool StickField::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        keysDrove_ = !keysDrive();
        KeysMayHaveMoved();
    }
    return handled;
}

void StickField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF travel = Travel();
    // Maps a stick value to a pixel with the same formula as KnobCentre, so the bands and the knob
    // agree.
    const auto at = [&](double value, double start, double length) { return start + value / kFullTravel * length; };
    const double bandLeft = at(kCentreBandLow, travel.left(), travel.width());
    const double bandRight = at(kCentreBandHigh, travel.left(), travel.width());
    const double bandTop = at(kCentreBandLow, travel.top(), travel.height());
    const double bandBottom = at(kCentreBandHigh, travel.top(), travel.height());

    painter.fillRect(travel, QColor(0xfb, 0xfb, 0xf8));
    // Each axis's dead band; where both meet the stick stops the vehicle.
    const QColor band(0xdd, 0xe3, 0xec);
    painter.fillRect(QRectF(QPointF(bandLeft, travel.top()), QPointF(bandRight, travel.bottom())), band);
    painter.fillRect(QRectF(QPointF(travel.left(), bandTop), QPointF(travel.right(), bandBottom)), band);
    // Painted after both bands, to cover the square where they cross.
    painter.fillRect(QRectF(QPointF(bandLeft, bandTop), QPointF(bandRight, bandBottom)), QColor(0xb9, 0xc4, 0xd4));
    painter.setPen(QPen(QColor(0x8a, 0x96, 0xa8), 1, Qt::DashLine));
    painter.drawLine(QLineF(bandLeft, travel.top(), bandLeft, travel.bottom()));
    painter.drawLine(QLineF(bandRight, travel.top(), bandRight, travel.bottom()));
    painter.drawLine(QLineF(travel.left(), bandTop, travel.right(), bandTop));
    painter.drawLine(QLineF(travel.left(), bandBottom, travel.right(), bandBottom));
    painter.setPen(QPen(keysDrive() ? palette().color(QPalette::Highlight) : QColor(0x70, 0x70, 0x70),
                        keysDrive() ? 2 : 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(travel);

    const QPointF centre = KnobCentre({SdlVirtualStick::kCentre, SdlVirtualStick::kCentre});
    const QPointF knob = KnobCentre(position_);
    painter.setPen(QPen(QColor(0x44, 0x44, 0x44), 3, Qt::SolidLine, Qt::RoundCap));
    // Drawn before the knob, which then covers the end of the line.
    painter.drawLine(centre, knob);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(0xc0, 0x2c, 0x2c));
    painter.drawEllipse(knob, kKnobRadius, kKnobRadius);
}

StickPad::StickPad(SdlVirtualStick& stick, QWidget* parent)
    : QWidget(parent), stick_(stick), field_(new StickField(this)), keys_(new QLabel(this)), where_(new QLabel(this)),
      reading_(new QLabel(this))
{
    setObjectName(QStringLiteral("StickPad"));
    auto* buttonRow = new QHBoxLayout;
    for (int button = 1; button <= kButtonCount; ++button) {
        auto* pushButton = new QPushButton(QLocale().toString(button), this);
        pushButton->setObjectName(QStringLiteral("StickButton%1").arg(button));
        pushButton->setAccessibleName(tr("Button %L1").arg(button));
        pushButton->setAccessibleDescription(tr("Holds the stick's button %L1 while pressed, as key %L1 does").arg(button));
        // The field keeps the focus, so the keys go on working.
        pushButton->setFocusPolicy(Qt::NoFocus);
        pushButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        pushButton->setMinimumWidth(30);
        connect(pushButton, &QPushButton::pressed, this, [this, button] { SetButton(button, true, true); });
        connect(pushButton, &QPushButton::released, this, [this, button] { SetButton(button, true, false); });
        buttons_[button - 1] = pushButton;
        buttonRow->addWidget(pushButton);
    }
    keys_->setObjectName(QStringLiteral("KeysDrive"));
    // Two lines, so the pad stays narrow beside the brick's views.
    keys_->setWordWrap(true);
    keys_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = keys_->font();
    bold.setBold(true);
    keys_->setFixedHeight(2 * QFontMetrics(bold).lineSpacing());
    ShowKeysDrive();
    where_->setObjectName(QStringLiteral("StickPosition"));
    accessible::NameByCaption(where_, tr("Stick position"));
    // Room for the widest figures, so the pad holds still as the knob moves.
    where_->setMinimumWidth(where_->fontMetrics().horizontalAdvance(PositionText({65535, 65535})));
    reading_->setObjectName(QStringLiteral("StickRead"));
    reading_->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(keys_);
    layout->addWidget(field_, 1);
    layout->addWidget(where_);
    layout->addLayout(buttonRow);
    layout->addWidget(reading_);

    field_->moved = [this](StickField::Position position, bool pressed) {
        stick_.SetPosition(position.x, position.y, pressed);
        where_->setText(PositionText(position));
        ShowJoysticks();
    };
    field_->buttonKey = [this](int button, bool down) { SetButton(button, false, down); };
    field_->keysDriveChanged = [this](bool) { ShowKeysDrive(); };
    const StickField::Position centre = field_->position();
    where_->setText(PositionText(centre));
}

void StickPad::SetButton(int button, bool byMouse, bool down)
{
    // Two flags for each button: [0] for the mouse and [1] for the key. The button is down while
    // either is set. With key 2 held, clicking button 2 and letting go changes nothing on the
    // stick, because the key's flag is still set.
    auto& held = held_[button - 1];
    const bool wasDown = held[0] || held[1];
    held[byMouse ? 0 : 1] = down;
    const bool isDown = held[0] || held[1];
    // A mouse press already draws the button down by itself. setDown does not emit pressed or
    // released, so this does not call back into SetButton.
    if (!byMouse)
        buttons_[button - 1]->setDown(isDown);
    if (isDown != wasDown) {
        stick_.SetButton(button, isDown);
        ShowJoysticks();
    }
}

void StickPad::SetNoBoard(bool noBoard)
{
    noBoard_ = noBoard;
    ShowKeysDrive();
}

void StickPad::ShowKeysDrive()
{
    const bool drive = field_->keysDrive() && !noBoard_;
    keys_->setText(BreakingAfterColon(drive      ? tr("Keys drive: arrows, 1 to 4")
                                      : noBoard_ ? tr("Keys do not drive: no board")
                                                 : tr("Keys do not drive: click here")));
    labels::SetTone(keys_, drive ? labels::Tone::Active : labels::Tone::Off);
}

void StickPad::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The list is read again on each showing and on each move or button change, which picks up
    // joysticks attached since.
    ShowJoysticks();
}

void StickPad::ShowJoysticks()
{
    QStringList others;
    for (const std::string& name : stick_.OtherJoysticks())
        others << QString::fromStdString(name);
    QString text = tr("Read as the first joystick.");
    if (!others.isEmpty())
        text = tr("Read as the first joystick; also attached and not read: %1.").arg(others.join(QStringLiteral(", ")));
    if (reading_->text() != text)
        reading_->setText(text);
}

}  // namespace dorvane
