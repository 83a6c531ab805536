#include "linux/qt/JoystickForm.h"

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "core/BrickControl.h"
#include "core/DriveSettings.h"
#include "core/LinkCare.h"
#include "core/WindowTable.h"
#include "linux/qt/RadioGroupKeys.h"
#include "linux/qt/Reporter.h"
#include "linux/qt/TrackBar.h"

namespace dorvane {

namespace {

// A fixed single border; the title bar carries the system menu and close box only.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                         Qt::MSWindowsFixedSizeDialogHint;

void SetCaption(QGroupBox* box, const QString& caption)
{
    box->setTitle(caption);
}

void SetCaption(QAbstractButton* button, const QString& caption)
{
    button->setText(caption);
}

void SetCaption(QWidget*, const QString&) {}

// Makes the control the window table names, inside the parent it names, with its
// bounds, caption and Tag.
template <typename Widget>
Widget* Create(QWidget& form, const char* name)
{
    const StoredControl& control = StoredControlNamed(name);
    QWidget* parent = &form;
    if (std::string_view(control.Parent) != kFormName)
        parent = form.findChild<QWidget*>(QLatin1String(control.Parent));
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(control.Name));
    const StoredRect& bounds = control.Bounds;
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    SetCaption(widget, QString::fromUtf8(control.Caption));
    if (control.Tag != kNoTag)
        widget->setProperty("Tag", control.Tag);
    return widget;
}

// The button group's id is the button's Tag, the output number it selects.
QButtonGroup* OutputGroup(QWidget& form, std::initializer_list<QRadioButton*> buttons)
{
    auto* group = new QButtonGroup(&form);
    for (QRadioButton* button : buttons)
        group->addButton(button, button->property("Tag").toInt());
    return group;
}

}  // namespace

TJoystickForm::TJoystickForm(DriveState& state, TBrickControl& brick, JoystickReader& reader,
                             Reporter& reporter, QWidget* parent)
    : QWidget(parent, kWindowFlags), logic_(state, brick, reader, *this), reporter_(reporter)
{
    CreateComponents();
    // Before any handler is connected, so loading runs none.
    LoadStoredSettings();
    SetUpKeyboard();
    NameForScreenReaders();
    UseClassicStyle();
    ConnectHandlers();
    JoyTimer->start();
}

void TJoystickForm::CreateComponents()
{
    setObjectName(QLatin1String(kFormName));
    setWindowTitle(QString::fromUtf8(kFormCaption));
    move(kFormLeft, kFormTop);
    setFixedSize(kFormClientWidth, kFormClientHeight);
    setFont(QFont(QLatin1String(kFormFontName), kFormFontPoints));

    JoyTimer = new QTimer(this);
    JoyTimer->setObjectName(QStringLiteral("JoyTimer"));
    JoyTimer->setInterval(kPollIntervalMs);
    LinkCareTimer = new QTimer(this);
    LinkCareTimer->setObjectName(QStringLiteral("LinkCareTimer"));
    LinkCareTimer->setInterval(LinkCare::kCareEvery);

    GroupBox1 = Create<QGroupBox>(*this, "GroupBox1");
    LMotorA = Create<QRadioButton>(*this, "LMotorA");
    LMotorB = Create<QRadioButton>(*this, "LMotorB");
    LMotorC = Create<QRadioButton>(*this, "LMotorC");
    LReversed = Create<QCheckBox>(*this, "LReversed");
    GroupBox2 = Create<QGroupBox>(*this, "GroupBox2");
    RMotorA = Create<QRadioButton>(*this, "RMotorA");
    RMotorB = Create<QRadioButton>(*this, "RMotorB");
    RMotorC = Create<QRadioButton>(*this, "RMotorC");
    RReversed = Create<QCheckBox>(*this, "RReversed");
    GroupBox3 = Create<QGroupBox>(*this, "GroupBox3");
    SpeedBar = Create<TrackBar>(*this, "SpeedBar");
    LMotors = OutputGroup(*this, {LMotorA, LMotorB, LMotorC});
    RMotors = OutputGroup(*this, {RMotorA, RMotorB, RMotorC});
}

void TJoystickForm::LoadStoredSettings()
{
    SpeedBar->setRange(0, kMaxPowerLevel);
    SpeedBar->setSingleStep(kSpeedBarLineSize);
    SpeedBar->setPageStep(kSpeedBarPageSize);
    SpeedBar->setTickPosition(QSlider::TicksBelow);
    SpeedBar->setTickInterval(1);
    SpeedBar->setValue(kSpeedBarPosition);

    // The stored checks agree with the DriveSettings defaults.
    const DriveSettings defaults;
    LMotors->button(defaults.LeftMotor)->setChecked(true);
    RMotors->button(defaults.RightMotor)->setChecked(true);
}

void TJoystickForm::SetUpKeyboard()
{
    // As on the native controls, only a group's checked button is a tab stop; Qt
    // moves the tab stop along as the focus moves within the group.
    for (QButtonGroup* group : {LMotors, RMotors}) {
        for (QAbstractButton* button : group->buttons()) {
            if (!button->isChecked())
                button->setFocusPolicy(Qt::ClickFocus);
        }
        new RadioGroupKeys(group);
    }
    QWidget* const tabOrder[] = {LMotorA, LMotorB, LMotorC, LReversed, RMotorA,
                                 RMotorB, RMotorC, RReversed, SpeedBar};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// The captions stay as stored, in English as on every platform; a screen reader
// hears what each control does, in the user's language, without the groups'
// padding, and a side's buttons apart from the other side's.
void TJoystickForm::NameForScreenReaders()
{
    struct Side {
        QGroupBox* group;
        QButtonGroup* outputs;
        QCheckBox* reversed;
        QString name;
        QString output;       // %1: the output's letter
        QString drives;       // %1: the output's letter
        QString reversedName;
        QString reversedDoes;
    };
    const Side sides[] = {
        {GroupBox1, LMotors, LReversed, tr("Left Motor"), tr("Left motor: output %1"),
         tr("Output %1 of the brick drives the left side"), tr("Left motor: reversed"),
         tr("The left side runs the other way round: the stick forward drives it backward")},
        {GroupBox2, RMotors, RReversed, tr("Right Motor"), tr("Right motor: output %1"),
         tr("Output %1 of the brick drives the right side"), tr("Right motor: reversed"),
         tr("The right side runs the other way round: the stick forward drives it backward")},
    };
    for (const Side& side : sides) {
        side.group->setAccessibleName(side.name);
        for (QAbstractButton* button : side.outputs->buttons()) {
            button->setAccessibleName(side.output.arg(button->text()));
            button->setAccessibleDescription(side.drives.arg(button->text()));
        }
        side.reversed->setAccessibleName(side.reversedName);
        side.reversed->setAccessibleDescription(side.reversedDoes);
    }
    GroupBox3->setAccessibleName(tr("Speed"));
    SpeedBar->setAccessibleName(tr("Speed level"));
    SpeedBar->setAccessibleDescription(tr("The power both motors run at, from %L1 to %L2").arg(0).arg(kMaxPowerLevel));
}

void TJoystickForm::UseClassicStyle()
{
    // The stored pixel geometry fits the classic controls, not the platform's own.
    QStyle* windowsStyle = QStyleFactory::create(QStringLiteral("Windows"));
    if (!windowsStyle)
        return;
    windowsStyle->setParent(this);
    setStyle(windowsStyle);
    for (QWidget* child : findChildren<QWidget*>())
        child->setStyle(windowsStyle);
}

// Each widget event is one call into the handler logic, through the boundary.
void TJoystickForm::ConnectHandlers()
{
    connect(JoyTimer, &QTimer::timeout, this, [this] { boundary_.RunTick([this] { logic_.JoyTimerTimer(); }); });
    connect(LinkCareTimer, &QTimer::timeout, this, &TJoystickForm::CareForLink);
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
}

void TJoystickForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    closed_ = false;
    // Runs before the window is first drawn, and only for the first showing.
    if (!std::exchange(shown_, true))
        boundary_.Run([this] { logic_.FormShow(Speed()); });
}

void TJoystickForm::closeEvent(QCloseEvent* event)
{
    // A failed CloseLink keeps the window open unless the user closes anyway;
    // closing again runs both steps again.
    event->setAccepted(
        boundary_.RunClose([this] { logic_.FormClose(); }, care_, [this] { logic_.FormKeptOpen(); }));
    closed_ = event->isAccepted();
}

void TJoystickForm::CareForLink()
{
    // Once the window has closed the program is ending, with nothing left to tell.
    if (closed_ || !boundary_.RunCare(*care_))
        return;
    // Qt fires no timer again while its own slot runs, so the care's box is shown
    // from the event loop: the care's timer then goes on behind it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!closed_)
                boundary_.ShowCareReport(*care_);
        },
        Qt::QueuedConnection);
}

void TJoystickForm::SetLinkCare(LinkCare* care)
{
    care_ = care;
    if (care_)
        LinkCareTimer->start();
    else
        LinkCareTimer->stop();
}

void TJoystickForm::SearchAgain()
{
    boundary_.Run([this] { logic_.SearchBrick(Speed()); });
}

void TJoystickForm::StartTimer()
{
    // A window closed while its first search ran stays without polling.
    if (!closed_)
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

void TJoystickForm::ShowCareReport(const std::string& text, const std::function<std::optional<std::string>()>& now)
{
    reporter_.ShowCareReport(QString::fromStdString(text), now);
}

CloseChoice TJoystickForm::AskCloseAnyway(const std::string& text)
{
    return reporter_.AskCloseAnyway(QString::fromStdString(text));
}

std::int16_t TJoystickForm::Speed() const
{
    return static_cast<std::int16_t>(SpeedBar->value());
}

}  // namespace dorvane
