#include "linux/qt/brick/BrickWindow.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "linux/sdl/SdlJoystick.h"
#include "linux/qt/brick/BrickSearch.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/SimulationView.h"
#include "linux/qt/brick/StickPad.h"

namespace dorvane {

namespace {

constexpr int kGapBesideMainWindow = 12;
// How long after start-up a window manager may still be framing the windows.
constexpr int kPlacingMs = 3000;
constexpr int kPlacingRecheckMs = 100;

}  // namespace

BrickWindow::BrickWindow(const BrickViewMaker& makeView, SdlVirtualStick* stick, QWidget* parent)
    : QWidget(parent, Qt::Window), search_(new BrickSearch(this))
{
    setObjectName(QStringLiteral("BrickWindow"));
    setWindowTitle(tr("Brick"));
    // The program ends with the main window; closing this one closes that.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    QWidget* stickPart = BuildStickPart(stick);
    layout->addWidget(makeView({stickPart, pad_, search_}, this));
    if (pad_) {
        pad_->field()->setFocus();
        RouteKeysToPad();
    } else {
        // Without a pad there is nothing to type into here; the main window keeps the focus.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
}

const SimulationView* BrickWindow::simulation() const
{
    // The views have no meta-object of their own for findChild to tell them by.
    return dynamic_cast<const SimulationView*>(findChild<QWidget*>(QStringLiteral("SimulationView")));
}

QWidget* BrickWindow::BuildStickPart(SdlVirtualStick* stick)
{
    if (!stick)
        return BuildNoPadPanel();
    auto* stickBox = new QGroupBox(tr("On-screen stick"), this);
    pad_ = new StickPad(*stick, stickBox);
    auto* stickLayout = new QVBoxLayout(stickBox);
    stickLayout->addWidget(pad_);
    return stickBox;
}

void BrickWindow::RouteKeysToPad()
{
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        if (child != pad_->field() && child->focusPolicy() != Qt::NoFocus)
            child->installEventFilter(this);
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

// Where the pad would be: which joystick is read, and how to drive without one.
QWidget* BrickWindow::BuildNoPadPanel()
{
    auto* box = new QGroupBox(tr("Joystick"), this);
    auto* text = labels::Named(new QLabel(box), QStringLiteral("NoPad"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    const std::vector<std::string> attached = AttachedJoysticks();
    const QString howTo = tr("To drive with the on-screen stick, start the program as<br>%1")
                              .arg(QStringLiteral("<tt>dorvane-joystick&nbsp;--virtual-stick</tt>"));
    if (attached.empty()) {
        text->setText(tr("<b>No joystick is read</b>: none is attached.") + QStringLiteral("<br><br>") + howTo);
    } else {
        text->setText(tr("Read: %1.").arg(QString::fromStdString(attached.front()).toHtmlEscaped()) +
                      QStringLiteral("<br><br>") + howTo);
    }
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(text);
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
    // The frame's extents may come after the last move the window manager
    // makes, which brings no event here: look again while it frames.
    auto* recheck = new QTimer(this);
    recheck->setInterval(kPlacingRecheckMs);
    connect(recheck, &QTimer::timeout, this, &BrickWindow::PlaceAgainIfFramed);
    recheck->start();
    QTimer::singleShot(kPlacingMs, this, [this, recheck] {
        placing_ = false;
        recheck->deleteLater();
    });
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

// As the main window's close box: its close runs, and when that is refused (a
// failed CloseLink) both windows stay.
void BrickWindow::closeEvent(QCloseEvent* event)
{
    event->setAccepted(!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->close());
}

}  // namespace dorvane
