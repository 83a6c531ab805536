#include "linux/qt/brick/SimulationView.h"

#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "linux/qt/brick/Accessible.h"
#include "linux/qt/brick/FloorView.h"
#include "linux/qt/brick/Labels.h"

namespace dorvane {

using namespace labels;

namespace {

// Less than this in a step (a millimetre a second) is creeping.
constexpr double kCreepingReach = 1e-5;
constexpr int kCreepingFrameMs = 1000;

QString SpeedText(double speed)
{
    if (speed == 0)
        return SimulationView::tr("still");
    const QString sign = speed > 0 ? QStringLiteral("+") : QStringLiteral("\u2212");
    return SimulationView::tr("%1 m/s").arg(sign + QLocale().toString(std::abs(speed), 'f', 2));
}

// Every text a track's speed label can show.
QStringList SpeedTexts()
{
    QStringList texts;
    for (std::int16_t level = 0; level <= SimulatedBrick::kMaxPower; ++level) {
        texts << SpeedText(sim::TrackSpeed(level)) << SpeedText(-sim::TrackSpeed(level));
    }
    return texts << SpeedText(0);
}

}  // namespace

SimulationView::SimulationView(const SimulatedBrick& brick, QWidget* parent, sim::World::Clock clock)
    : QWidget(parent), brick_(brick), world_(brick), animation_(new QTimer(this))
{
    setObjectName(QStringLiteral("SimulationView"));
    animation_->setObjectName(QStringLiteral("Animation"));
    animation_->setInterval(kFrameIntervalMs);
    connect(animation_, &QTimer::timeout, this, &SimulationView::Frame);
    // The world runs on the clock given, else on the wall clock, frames or none.
    if (!clock) {
        clock_.start();
        clock = [this] { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; };
    }
    world_.KeepTime(std::move(clock));

    const sim::Floor& floor = world_.floor();
    auto* box = new QGroupBox(
        tr("Vehicle on a %1 m × %2 m floor").arg(QLocale().toString(floor.width), QLocale().toString(floor.depth)), this);
    floor_ = new FloorView(world_, box);

    const sim::Drivetrain& drivetrain = world_.drivetrain();
    left_ = BuildTrackRow(QStringLiteral("Left"), drivetrain.left);
    right_ = BuildTrackRow(QStringLiteral("Right"), drivetrain.right);
    auto* reset = new QPushButton(tr("Reset"), box);
    reset->setObjectName(QStringLiteral("Reset"));
    reset->setFocusPolicy(Qt::TabFocus);
    reset->setToolTip(tr("Back to the middle, facing up, with a clean floor"));
    reset->setAccessibleName(tr("Reset the vehicle"));
    connect(reset, &QPushButton::clicked, this, [this] {
        world_.Reset();
        floor_->Refresh();
        Animate();
    });

    auto* tracksGrid = new QGridLayout;
    // Each track on two lines, so the window can narrow to fit a small screen.
    int row = 0;
    struct Side {
        TrackRow* track;
        QString caption;
        QString reversed;
        QString speed;
    };
    const Side sides[] = {
        {&left_, tr("Left track"), tr("Left track: motor mounted backwards"), tr("Left track speed")},
        {&right_, tr("Right track"), tr("Right track: motor mounted backwards"), tr("Right track speed")},
    };
    for (const auto& [track, side, reversedName, speedName] : sides) {
        auto* caption = new QLabel(side, box);
        // A screen reader hears the box labelled by its caption, not only the output it shows.
        caption->setBuddy(track->output);
        track->reversed->setAccessibleName(reversedName);
        accessible::NameByCaption(track->speed, speedName);
        tracksGrid->addWidget(caption, row, 0);
        tracksGrid->addWidget(track->output, row, 1);
        tracksGrid->addWidget(track->speed, row, 2);
        tracksGrid->addWidget(track->reversed, row + 1, 1, 1, 2);
        row += 2;
    }
    tracksGrid->setColumnStretch(3, 1);
    tracksGrid->addWidget(reset, 2, 3, 2, 1, Qt::AlignRight | Qt::AlignBottom);

    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(floor_);
    boxLayout->addLayout(tracksGrid);
    boxLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    ShowTracks();
    brick_.AddObserver(*this);
    // A minimised window draws nothing; its state comes to the window alone.
    if (parent)
        parent->window()->installEventFilter(this);
}

SimulationView::~SimulationView()
{
    brick_.RemoveObserver(*this);
}

SimulationView::TrackRow SimulationView::BuildTrackRow(const QString& side, const sim::TrackMotor& motor)
{
    TrackRow row;
    row.output = new QComboBox(this);
    row.output->setObjectName(side + QStringLiteral("Output"));
    for (std::size_t output = 0; output < kOutputCount; ++output)
        row.output->addItem(tr("output %1").arg(OutputName(output)));
    row.output->setCurrentIndex(static_cast<int>(motor.output));
    // A click leaves the keyboard with the pad; Tab still reaches it.
    row.output->setFocusPolicy(Qt::TabFocus);
    // Not the main window's "Reversed", which turns the commands round: this is
    // how the motor sits in the vehicle.
    row.reversed = new QCheckBox(tr("mounted backwards"), this);
    row.reversed->setToolTip(tr("Its motor is mounted the other way round, so forward turns the track back"));
    row.reversed->setObjectName(side + QStringLiteral("Reversed"));
    row.reversed->setChecked(motor.reversed);
    row.reversed->setFocusPolicy(Qt::TabFocus);
    row.speed = Named(new QLabel(this), side + QStringLiteral("Speed"));
    ReserveWidth(row.speed, SpeedTexts());
    connect(row.output, &QComboBox::currentIndexChanged, this, &SimulationView::DrivetrainChanged);
    connect(row.reversed, &QCheckBox::toggled, this, &SimulationView::DrivetrainChanged);
    return row;
}

void SimulationView::BrickChanged(BrickChange change)
{
    if (change != BrickChange::Outputs)
        return;
    ShowTracks();
    // The world has run up to the change; the tracks' colours change.
    floor_->WorldStepped();
    floor_->update();
    Animate();
}

void SimulationView::ShowTracks()
{
    const sim::TrackSpeeds speeds = world_.Speeds();
    left_.speed->setText(SpeedText(speeds.left));
    right_.speed->setText(SpeedText(speeds.right));
}

void SimulationView::DrivetrainChanged()
{
    world_.SetDrivetrain({{static_cast<std::size_t>(left_.output->currentIndex()), left_.reversed->isChecked()},
                      {static_cast<std::size_t>(right_.output->currentIndex()), right_.reversed->isChecked()}});
    ShowTracks();
    floor_->WorldStepped();
    floor_->update();
    Animate();
}

// Back on screen, the vehicle stands where the time gone by took it.
void SimulationView::CatchUp()
{
    world_.CatchUp();
    floor_->WorldStepped();
    Animate();
}

// Runs the frames while the vehicle can move and the window shows, and no
// longer: pinned against a wall, hidden or minimised, it draws nothing. Pressed
// against a wall at a hair of an angle it creeps along it, a pixel in seconds:
// a frame a second shows that.
void SimulationView::Animate()
{
    const double reach = world_.NextStepReach();
    const bool run = world_.CanMove() && isVisible() && !window()->isMinimized();
    if (!run) {
        animation_->stop();
        return;
    }
    const int interval = reach < kCreepingReach ? kCreepingFrameMs : kFrameIntervalMs;
    if (!animation_->isActive() || animation_->interval() != interval)
        animation_->start(interval);
}

void SimulationView::Frame()
{
    world_.CatchUp();
    floor_->WorldStepped();
    Animate();
}

bool SimulationView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowStateChange)
        CatchUp();
    return QWidget::eventFilter(watched, event);
}

void SimulationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    CatchUp();
}

void SimulationView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Animate();
}

}  // namespace dorvane
