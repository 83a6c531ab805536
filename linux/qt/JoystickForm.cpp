#include "linux/qt/JoystickForm.h"

#include <iterator>
#include <string>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "linux/qt/RadioGroupKeys.h"
#include "linux/qt/Reporter.h"
#include "linux/qt/TrackBar.h"

namespace dorvane {

namespace {

// A fixed single border; the title bar carries the system menu and close box only.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                         Qt::MSWindowsFixedSizeDialogHint;

template <typename Widget>
Widget* Place(Widget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// The button group's id is the button's Tag, the output number it selects.
QRadioButton* OutputButton(QButtonGroup* group, QGroupBox* box, const char* name, const char* caption, int tag,
                           const QRect& geometry)
{
    auto* button = Place(new QRadioButton(QString::fromLatin1(caption), box), name, geometry);
    button->setProperty("Tag", tag);
    group->addButton(button, tag);
    return button;
}

}  // namespace

TJoystickForm::TJoystickForm(DriveState& state, TBrickControl& brick, JoystickReader& reader,
                             Reporter& reporter, QWidget* parent)
    : QWidget(parent, kWindowFlags), logic_(state, brick, reader, *this), reporter_(reporter)
{
    setObjectName(QStringLiteral("JoystickForm"));
    setWindowTitle(QStringLiteral("Dorvane Joystick"));
    move(233, 96);
    setFixedSize(119, 216);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    JoyTimer = new QTimer(this);
    JoyTimer->setObjectName(QStringLiteral("JoyTimer"));
    JoyTimer->setInterval(kPollIntervalMs);

    GroupBox1 = Place(new QGroupBox(QStringLiteral(" Left Motor "), this), "GroupBox1", {8, 8, 105, 65});
    LMotors = new QButtonGroup(this);
    LMotorA = OutputButton(LMotors, GroupBox1, "LMotorA", "A", 0, {8, 16, 25, 17});
    LMotorB = OutputButton(LMotors, GroupBox1, "LMotorB", "B", 1, {40, 16, 25, 17});
    LMotorC = OutputButton(LMotors, GroupBox1, "LMotorC", "C", 2, {72, 16, 25, 17});
    LReversed = Place(new QCheckBox(QStringLiteral("Reversed"), GroupBox1), "LReversed", {8, 40, 89, 17});

    GroupBox2 = Place(new QGroupBox(QStringLiteral(" Right Motor "), this), "GroupBox2", {8, 80, 105, 65});
    RMotors = new QButtonGroup(this);
    RMotorA = OutputButton(RMotors, GroupBox2, "RMotorA", "A", 0, {8, 16, 25, 17});
    RMotorB = OutputButton(RMotors, GroupBox2, "RMotorB", "B", 1, {40, 16, 25, 17});
    RMotorC = OutputButton(RMotors, GroupBox2, "RMotorC", "C", 2, {72, 16, 25, 17});
    RReversed = Place(new QCheckBox(QStringLiteral("Reversed"), GroupBox2), "RReversed", {8, 40, 89, 17});

    GroupBox3 = Place(new QGroupBox(QStringLiteral(" Speed "), this), "GroupBox3", {9, 149, 104, 60});
    SpeedBar = Place(new TrackBar(GroupBox3), "SpeedBar", {8, 16, 89, 33});
    SpeedBar->setRange(0, kMaxPowerLevel);
    SpeedBar->setSingleStep(1);
    SpeedBar->setPageStep(2);
    SpeedBar->setTickPosition(QSlider::TicksBelow);
    SpeedBar->setTickInterval(1);
    SpeedBar->setValue(4);

    // The stored checks agree with the DriveSettings defaults; set before any
    // handler is connected, so loading runs none.
    LMotorA->setChecked(true);
    RMotorC->setChecked(true);
    // As on the native controls, only a group's checked button is a tab stop; Qt
    // moves the tab stop along as the focus moves within the group.
    for (QRadioButton* button : {LMotorB, LMotorC, RMotorA, RMotorB})
        button->setFocusPolicy(Qt::ClickFocus);
    new RadioGroupKeys(LMotors);
    new RadioGroupKeys(RMotors);
    QWidget* const tabOrder[] = {LMotorA, LMotorB, LMotorC, LReversed, RMotorA,
                                 RMotorB, RMotorC, RReversed, SpeedBar};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The stored pixel geometry fits the classic controls, not the platform's own.
    QStyle* windowsStyle = QStyleFactory::create(QStringLiteral("Windows"));
    if (windowsStyle) {
        windowsStyle->setParent(this);
        setStyle(windowsStyle);
        for (QWidget* child : findChildren<QWidget*>())
            child->setStyle(windowsStyle);
    }

    connect(JoyTimer, &QTimer::timeout, this, [this] { boundary_.RunTick([this] { logic_.JoyTimerTimer(); }); });
    connect(LMotors, &QButtonGroup::idToggled, this, [this](int tag, bool checked) {
        if (checked)
            boundary_.Run([this, tag] { logic_.LMotorClick(tag, Speed()); });
    });
    connect(RMotors, &QButtonGroup::idToggled, this, [this](int tag, bool checked) {
        if (checked)
            boundary_.Run([this, tag] { logic_.RMotorClick(tag, Speed()); });
    });
    connect(LReversed, &QCheckBox::toggled, this,
            [this](bool checked) { boundary_.Run([this, checked] { logic_.LReversedClick(checked); }); });
    connect(RReversed, &QCheckBox::toggled, this,
            [this](bool checked) { boundary_.Run([this, checked] { logic_.RReversedClick(checked); }); });
    connect(SpeedBar, &TrackBar::notified, this, [this](int position) {
        boundary_.Run([this, position] { logic_.SpeedBarChange(static_cast<std::int16_t>(position)); });
    });

    JoyTimer->start();
}

void TJoystickForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs before the window is first drawn, and only for the first showing.
    if (!std::exchange(shown_, true))
        boundary_.Run([this] { logic_.FormShow(Speed()); });
}

void TJoystickForm::closeEvent(QCloseEvent* event)
{
    // A failed CloseLink keeps the window open; closing again runs both steps again.
    event->setAccepted(boundary_.Run([this] { logic_.FormClose(); }));
}

void TJoystickForm::StartTimer()
{
    JoyTimer->start();
}

void TJoystickForm::StopTimer()
{
    JoyTimer->stop();
}

void TJoystickForm::ShowJoystickMissing()
{
    reporter_.ShowJoystickMissing();
}

void TJoystickForm::ShowHandlerError(const std::string& text)
{
    reporter_.ShowError(QString::fromStdString(text));
}

std::int16_t TJoystickForm::Speed() const
{
    return static_cast<std::int16_t>(SpeedBar->value());
}

}  // namespace dorvane
