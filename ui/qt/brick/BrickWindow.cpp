#include "ui/qt/brick/BrickWindow.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "drive/SdlVirtualStick.h"
#include "ui/qt/brick/FloorView.h"
#include "ui/qt/brick/StickPad.h"

namespace dorvane {

namespace {

constexpr int kGapBesideMainWindow = 12;
// Less than this in a step (a millimetre a second) is creeping.
constexpr double kCreepingReach = 1e-5;
constexpr int kCreepingFrameMs = 1000;
// How long after start-up a window manager may still be framing the windows.
constexpr int kPlacingMs = 3000;
const QString kRunningStyle = QStringLiteral("color: #1d7a34; font-weight: bold;");
const QString kOffStyle = QStringLiteral("color: #6e6e6e;");
const QString kFlashStyle = QStringLiteral("background: #ffd54a;");

QLabel* Named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    return label;
}

QString OutputName(std::size_t output)
{
    return QString(QChar(u'A' + static_cast<char16_t>(output)));
}

QString SpeedText(double speed)
{
    if (speed == 0)
        return QStringLiteral("still");
    return QStringLiteral("%1%2 m/s").arg(speed > 0 ? QChar(u'+') : QChar(u'\u2212')).arg(std::abs(speed), 0, 'f', 2);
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

// Makes room for the widest of the texts a label shows, in the font its
// styles give it, so that a new text never moves or resizes anything.
void ReserveWidth(QLabel* label, const QStringList& texts, bool bold = false)
{
    QFont font = label->font();
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const QMargins margins = label->contentsMargins();
    label->setMinimumWidth(widest + margins.left() + margins.right() + 2 * label->margin());
}

}  // namespace

BrickWindow::BrickWindow(const SimulatedBrick& brick, SdlVirtualStick* stick, QWidget* parent)
    : QWidget(parent, Qt::Window), brick_(brick), world_(brick), animation_(new QTimer(this)),
      buttonFlash_(new QTimer(this))
{
    setObjectName(QStringLiteral("BrickWindow"));
    setWindowTitle(QStringLiteral("Brick"));
    // The program ends with the main window; closing this one closes that.
    setAttribute(Qt::WA_QuitOnClose, false);

    animation_->setObjectName(QStringLiteral("Animation"));
    animation_->setInterval(kFrameIntervalMs);
    connect(animation_, &QTimer::timeout, this, &BrickWindow::Frame);
    // The world runs on the wall clock, frames or none.
    clock_.start();
    world_.KeepTime([this] { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; });
    buttonFlash_->setSingleShot(true);
    buttonFlash_->setInterval(kButtonFlashMs);
    connect(buttonFlash_, &QTimer::timeout, this, [this] { lastButton_->setStyleSheet({}); });

    auto* side = new QVBoxLayout;
    side->addWidget(BuildBrickPanel());
    if (stick) {
        auto* stickBox = new QGroupBox(QStringLiteral("On-screen stick"), this);
        pad_ = new StickPad(*stick, stickBox);
        auto* stickLayout = new QVBoxLayout(stickBox);
        stickLayout->addWidget(pad_);
        side->addWidget(stickBox, 1);
        pad_->field()->setFocus();
    } else {
        side->addWidget(BuildNoPadPanel(), 1);
        // Without a pad there is nothing to type into here; the main window keeps the focus.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(BuildVehiclePanel(), 1);
    layout->addLayout(side);

    ShowLink();
    ShowOutputs();
    ShowTracks();
    lastButton_->setText(QStringLiteral("none"));
    brick_.AddObserver(*this);

    if (pad_) {
        // The arrow keys and 1 to 4 go to the pad wherever the focus is, and
        // when nothing has it.
        installEventFilter(this);
        for (QWidget* child : findChildren<QWidget*>()) {
            if (child != pad_->field() && child->focusPolicy() != Qt::NoFocus)
                child->installEventFilter(this);
        }
    }
}

bool BrickWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            PlaceAgainIfFramed();
        return false;
    }
    if (pad_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        pad_->field()->TakeKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

BrickWindow::~BrickWindow()
{
    brick_.RemoveObserver(*this);
}

QWidget* BrickWindow::BuildBrickPanel()
{
    auto* box = new QGroupBox(QStringLiteral("Brick"), this);
    auto* grid = new QGridLayout(box);
    link_ = Named(new QLabel(box), QStringLiteral("Link"));
    comPort_ = Named(new QLabel(box), QStringLiteral("Port"));
    // Any port number fits the row; an absurd one is cut short rather than
    // widening the window.
    for (QLabel* label : {link_, comPort_}) {
        ReserveWidth(label, {QStringLiteral("closed"), QStringLiteral("open on port 4")}, true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    grid->addWidget(new QLabel(QStringLiteral("Link"), box), 0, 0);
    grid->addWidget(link_, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Port"), box), 1, 0);
    grid->addWidget(comPort_, 1, 1, 1, 4);

    int row = 2;
    const QStringList headings{QStringLiteral("Output"), QStringLiteral("Direction"), QStringLiteral("Motor"),
                               QStringLiteral("Power")};
    for (int column = 0; column < headings.size(); ++column) {
        auto* heading = new QLabel(headings[column], box);
        heading->setStyleSheet(kOffStyle);
        grid->addWidget(heading, row, column, 1, column == 3 ? 2 : 1);
    }
    for (std::size_t output = 0; output < outputs_.size(); ++output) {
        ++row;
        const QString name = OutputName(output);
        OutputRow& shown = outputs_[output];
        shown.direction = Named(new QLabel(box), QStringLiteral("Direction") + name);
        shown.running = Named(new QLabel(box), QStringLiteral("Running") + name);
        ReserveWidth(shown.direction, {QStringLiteral("forward"), QStringLiteral("backward")});
        ReserveWidth(shown.running, {QStringLiteral("running"), QStringLiteral("off")}, true);
        shown.power = new QProgressBar(box);
        shown.power->setObjectName(QStringLiteral("Power") + name);
        shown.power->setRange(0, SimulatedBrick::kMaxPower);
        // The level stands beside the bar, where no fill can cover it.
        shown.power->setTextVisible(false);
        shown.power->setMaximumWidth(56);
        shown.power->setFixedHeight(shown.direction->sizeHint().height());
        shown.level = Named(new QLabel(box), QStringLiteral("PowerLevel") + name);
        ReserveWidth(shown.level, {QStringLiteral("7")});
        auto* label = new QLabel(name, box);
        label->setStyleSheet(QStringLiteral("font-weight: bold;"));
        grid->addWidget(label, row, 0);
        grid->addWidget(shown.direction, row, 1);
        grid->addWidget(shown.running, row, 2);
        grid->addWidget(shown.power, row, 3);
        grid->addWidget(shown.level, row, 4);
    }
    ++row;
    lastButton_ = Named(new QLabel(box), QStringLiteral("LastButton"));
    lastButton_->setMargin(2);
    ReserveWidth(lastButton_, {QStringLiteral("none"), QStringLiteral("0")});
    grid->addWidget(new QLabel(QStringLiteral("Last button"), box), row, 0);
    grid->addWidget(lastButton_, row, 1, 1, 4, Qt::AlignLeft);
    return box;
}

// Where the pad would be: which joystick is read, and how to drive without one.
QWidget* BrickWindow::BuildNoPadPanel()
{
    auto* box = new QGroupBox(QStringLiteral("Joystick"), this);
    auto* text = Named(new QLabel(box), QStringLiteral("NoPad"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    const std::vector<std::string> attached = AttachedJoysticks();
    const QString howTo = QStringLiteral("To drive with the on-screen stick, start the program as<br>"
                                         "<tt>dorvane-joystick&nbsp;--virtual-stick</tt>");
    if (attached.empty()) {
        text->setText(QStringLiteral("<b>No joystick is read</b>: none is attached.<br><br>") + howTo);
    } else {
        text->setText(QStringLiteral("Read: %1.<br><br>").arg(QString::fromStdString(attached.front()).toHtmlEscaped()) +
                      howTo);
    }
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

BrickWindow::TrackRow BrickWindow::BuildTrackRow(const QString& side, const sim::TrackWiring& wiring)
{
    TrackRow row;
    row.output = new QComboBox(this);
    row.output->setObjectName(side + QStringLiteral("Output"));
    for (std::size_t output = 0; output < outputs_.size(); ++output)
        row.output->addItem(QStringLiteral("output ") + OutputName(output));
    row.output->setCurrentIndex(static_cast<int>(wiring.output));
    // A click leaves the keyboard with the pad; Tab still reaches it.
    row.output->setFocusPolicy(Qt::TabFocus);
    // Not the main window's "Reversed", which turns the commands round: this is
    // how the motor sits in the vehicle.
    row.reversed = new QCheckBox(QStringLiteral("mounted backwards"), this);
    row.reversed->setToolTip(QStringLiteral("Its motor is mounted the other way round, so forward turns the track back"));
    row.reversed->setObjectName(side + QStringLiteral("Reversed"));
    row.reversed->setChecked(wiring.reversed);
    row.reversed->setFocusPolicy(Qt::TabFocus);
    row.speed = Named(new QLabel(this), side + QStringLiteral("Speed"));
    ReserveWidth(row.speed, SpeedTexts());
    connect(row.output, &QComboBox::currentIndexChanged, this, &BrickWindow::WiringChanged);
    connect(row.reversed, &QCheckBox::toggled, this, &BrickWindow::WiringChanged);
    return row;
}

QWidget* BrickWindow::BuildVehiclePanel()
{
    auto* box = new QGroupBox(QStringLiteral("Vehicle on a 2 m × 1.5 m floor"), this);
    floor_ = new FloorView(world_, box);

    const sim::Wiring& wiring = world_.wiring();
    left_ = BuildTrackRow(QStringLiteral("Left"), wiring.left);
    right_ = BuildTrackRow(QStringLiteral("Right"), wiring.right);
    auto* reset = new QPushButton(QStringLiteral("Reset"), box);
    reset->setObjectName(QStringLiteral("Reset"));
    reset->setFocusPolicy(Qt::TabFocus);
    reset->setToolTip(QStringLiteral("Back to the middle, facing up, with a clean floor"));
    connect(reset, &QPushButton::clicked, this, [this] {
        world_.Reset();
        floor_->Refresh();
        Animate();
    });

    auto* wiringGrid = new QGridLayout;
    // Each track on two lines, so the window can narrow to fit a small screen.
    int row = 0;
    for (auto [side, track] : {std::pair{QStringLiteral("Left track"), &left_}, {QStringLiteral("Right track"), &right_}}) {
        wiringGrid->addWidget(new QLabel(side, box), row, 0);
        wiringGrid->addWidget(track->output, row, 1);
        wiringGrid->addWidget(track->speed, row, 2);
        wiringGrid->addWidget(track->reversed, row + 1, 1, 1, 2);
        row += 2;
    }
    wiringGrid->setColumnStretch(3, 1);
    wiringGrid->addWidget(reset, 2, 3, 2, 1, Qt::AlignRight | Qt::AlignBottom);

    auto* layout = new QVBoxLayout(box);
    layout->addWidget(floor_);
    layout->addLayout(wiringGrid);
    layout->addStretch(1);
    return box;
}

QRect BrickWindow::PlaceBeside(const QRect& mainFrame, const QSize& wanted, const QSize& least,
                               const QRect& available)
{
    // Never larger than the screen's free area, never smaller than its controls allow.
    const QSize most = wanted.boundedTo(available.size()).expandedTo(least);
    // Top edges level where the height allows, else as low as it fits.
    int top = mainFrame.top();
    int height = std::min(most.height(), available.bottom() + 1 - top);
    if (height < least.height() || top < available.top()) {
        height = most.height();
        top = std::clamp(top, available.top(), std::max(available.top(), available.bottom() + 1 - height));
    }
    const int right = mainFrame.right() + 1 + kGapBesideMainWindow;
    const int roomRight = available.right() + 1 - right;
    const int roomLeft = mainFrame.left() - kGapBesideMainWindow - available.left();
    if (roomRight >= least.width())
        return {right, top, std::min(most.width(), roomRight), height};
    if (roomLeft >= least.width()) {
        const int width = std::min(most.width(), roomLeft);
        return {mainFrame.left() - kGapBesideMainWindow - width, top, width, height};
    }
    // No room beside it: wholly on the screen, as near its place as it goes.
    const int left = std::clamp(right, available.left(), std::max(available.left(), available.right() + 1 - most.width()));
    return {left, top, most.width(), height};
}

void BrickWindow::ShowBeside(QWidget& window)
{
    mainWindow_ = &window;
    // A window manager frames both windows a moment after they show, and the
    // main window's frame then tells how this one's will be.
    window.installEventFilter(this);
    placing_ = true;
    QTimer::singleShot(kPlacingMs, this, [this] { placing_ = false; });
    Place();
    show();
}

namespace {

QMargins FrameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

}  // namespace

// Until the window manager has framed this window, its frame is taken to be
// like the main window's.
void BrickWindow::Place()
{
    const QWidget& main = *mainWindow_;
    const QMargins own = FrameMargins(*this);
    placedWithFrame_ = own.isNull() ? FrameMargins(main) : own;
    const QRect mainFrame = main.frameGeometry();
    const QScreen* screen = main.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(mainFrame.topLeft(), sizeHint());
    const QRect frame = PlaceBeside(mainFrame, sizeHint().grownBy(placedWithFrame_),
                                    minimumSizeHint().grownBy(placedWithFrame_), available);
    setGeometry(frame.marginsRemoved(placedWithFrame_));
}

// A frame that came or changed since the last placement places the window again.
void BrickWindow::PlaceAgainIfFramed()
{
    if (!placing_ || !mainWindow_)
        return;
    const QMargins own = FrameMargins(*this);
    if ((own.isNull() ? FrameMargins(*mainWindow_) : own) != placedWithFrame_)
        Place();
}

void BrickWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    PlaceAgainIfFramed();
}

void BrickWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceAgainIfFramed();
}

void BrickWindow::BrickChanged(BrickChange change)
{
    switch (change) {
    case BrickChange::ComPort:
    case BrickChange::Link:
        ShowLink();
        break;
    case BrickChange::Outputs:
        ShowOutputs();
        ShowTracks();
        // The world has run up to the change; the tracks' colours change.
        floor_->WorldStepped();
        floor_->update();
        Animate();
        break;
    case BrickChange::Button:
        ShowButton();
        break;
    }
}

void BrickWindow::ShowLink()
{
    const auto port = brick_.linkPort();
    link_->setText(port ? QStringLiteral("open on port %1").arg(*port) : QStringLiteral("closed"));
    link_->setStyleSheet(port ? kRunningStyle : kOffStyle);
    comPort_->setText(QString::number(brick_.comPortNo()));
}

void BrickWindow::ShowOutputs()
{
    for (std::size_t output = 0; output < outputs_.size(); ++output) {
        const SimulatedBrick::Output& state = brick_.output(output);
        OutputRow& shown = outputs_[output];
        shown.direction->setText(state.direction == SimulatedBrick::Turning::Forward ? QStringLiteral("forward") : QStringLiteral("backward"));
        shown.running->setText(state.on ? QStringLiteral("running") : QStringLiteral("off"));
        shown.running->setStyleSheet(state.on ? kRunningStyle : kOffStyle);
        shown.power->setValue(state.power);
        shown.level->setText(QString::number(state.power));
    }
}

void BrickWindow::ShowTracks()
{
    const sim::TrackSpeeds speeds = world_.Speeds();
    left_.speed->setText(SpeedText(speeds.left));
    right_.speed->setText(SpeedText(speeds.right));
}

void BrickWindow::ShowButton()
{
    lastButton_->setText(QString::number(brick_.lastButton()));
    lastButton_->setStyleSheet(kFlashStyle);
    buttonFlash_->start();
}

void BrickWindow::WiringChanged()
{
    world_.SetWiring({{static_cast<std::size_t>(left_.output->currentIndex()), left_.reversed->isChecked()},
                      {static_cast<std::size_t>(right_.output->currentIndex()), right_.reversed->isChecked()}});
    ShowTracks();
    floor_->WorldStepped();
    floor_->update();
    Animate();
}

// Runs the frames while the vehicle can move and the window shows, and no
// longer: pinned against a wall, hidden or minimised, it draws nothing. Pressed
// against a wall at a hair of an angle it creeps along it, a pixel in seconds:
// a frame a second shows that.
void BrickWindow::Animate()
{
    const double reach = world_.NextStepReach();
    const bool run = world_.CanMove() && isVisible() && !isMinimized();
    if (!run) {
        animation_->stop();
        return;
    }
    const int interval = reach < kCreepingReach ? kCreepingFrameMs : kFrameIntervalMs;
    if (!animation_->isActive() || animation_->interval() != interval)
        animation_->start(interval);
}

void BrickWindow::Frame()
{
    world_.CatchUp();
    floor_->WorldStepped();
    Animate();
}

// Back on screen, the vehicle stands where the time gone by took it.
void BrickWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        world_.CatchUp();
        floor_->WorldStepped();
        Animate();
    }
}

void BrickWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    world_.CatchUp();
    floor_->WorldStepped();
    Animate();
}

// As the main window's close box: its close runs, and when that is refused (a
// failed CloseLink) both windows stay.
void BrickWindow::closeEvent(QCloseEvent* event)
{
    event->setAccepted(!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->close());
}

void BrickWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Animate();
}

}  // namespace dorvane
