#include "linux/qt/brick/BrickWindow.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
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
// The least the views scroll in: a few of their lines, and a scroll bar each way.
constexpr QSize kLeastScrolled(200, 150);
// A compositor tells no program where its bars are, nor how large a frame the
// window will have before it shows: the one window leaves room for both.
constexpr QSize kRoomForFrameAndBars(16, 96);

}  // namespace

// The views at their size where the window has room, and where it has not,
// never squeezed below the least size at which nothing in them is cut: they
// scroll then.
class FitOrScroll : public QScrollArea {
public:
    explicit FitOrScroll(QWidget* content, QWidget* parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("BrickViews"));
        setFrameShape(QFrame::NoFrame);
        // A click on its views leaves the focus where it was, with the pad's field.
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(false);
        setWidget(content);
        content->installEventFilter(this);
        horizontalScrollBar()->setAccessibleName(BrickWindow::tr("Scroll the views sideways"));
        verticalScrollBar()->setAccessibleName(BrickWindow::tr("Scroll the views up and down"));
    }

    QSize sizeHint() const override { return widget()->sizeHint().expandedTo(Fits()); }
    QSize minimumSizeHint() const override { return kLeastScrolled.boundedTo(Fits()); }

    // The narrowest the views go, and their height at that width.
    QSize Fits() const
    {
        const int width = widget()->minimumSizeHint().width();
        return {width, HeightAt(width)};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        Fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            Fit();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // Wrapped texts grow taller as the views grow narrower.
    int HeightAt(int width) const
    {
        const QWidget& content = *widget();
        const int forWidth = content.hasHeightForWidth() ? content.heightForWidth(width) : -1;
        return std::max({forWidth, content.sizeHint().height(), content.minimumSizeHint().height()});
    }

    void Fit()
    {
        const QSize room = maximumViewportSize();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const int least = widget()->minimumSizeHint().width();
        int width = std::max(room.width(), least);
        int height = std::max(room.height(), HeightAt(width));
        // A scroll bar one way takes room from the other.
        if (height > room.height() && width == room.width()) {
            width = std::max(room.width() - bar, least);
            height = std::max(room.height() - (width > room.width() - bar ? bar : 0), HeightAt(width));
        }
        if (width > room.width() && height == room.height())
            height = std::max(room.height() - bar, HeightAt(width));
        widget()->resize(width, height);
    }
};

BrickWindow::BrickWindow(const BrickViewMaker& makeView, SdlVirtualStick* stick, StartCommand startedAs,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), search_(new BrickSearch(this)), startedAs_(std::move(startedAs))
{
    setObjectName(QStringLiteral("BrickWindow"));
    setWindowTitle(tr("Brick"));
    // The program ends with the main window; closing this one closes that.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QHBoxLayout(this);
    // The margins go inside the scrolled views, so that nothing changes where they fit.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(layout->contentsMargins());
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* stickPart = BuildStickPart(stick);
    contentLayout->addWidget(makeView({stickPart, pad_, search_}, content));
    views_ = new FitOrScroll(content, this);
    layout->addWidget(views_);
    if (pad_) {
        pad_->field()->setFocus();
        RouteKeysToPad();
    } else {
        ShowHowToDriveOnScreen();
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
    // A key the main window's controls left, with that window taken in, is not the pad's.
    if (pad_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        pad_->field()->keysDrive() && pad_->field()->TakeKey(static_cast<QKeyEvent*>(event)))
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
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

// The menu's action and the command that bring the pad to the brick this
// window shows, the command as the program was started.
void BrickWindow::ShowHowToDriveOnScreen()
{
    auto* text = findChild<QLabel*>(QStringLiteral("NoPad"));
    if (!text)
        return;
    const bool board = !simulation();
    QString command = startedAs_.command + (board ? QStringLiteral(" --brick board --virtual-stick")
                                                  : QStringLiteral(" --virtual-stick"));
    command = command.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;"));
    //: The desktop entry's actions, as its Name[LANG] keys name them in the desktop's menu.
    const QString action = board ? tr("Drive a Board with the On-Screen Stick") : tr("Drive with the On-Screen Stick");
    const QString howTo =
        startedAs_.inMenu ? tr("To drive with the on-screen stick, choose <b>%1</b> from the program's entry in the "
                               "desktop's menu, or start the program as<br><tt>%2</tt>")
                                .arg(action, command)
                          : tr("To drive with the on-screen stick, start the program as<br><tt>%1</tt>").arg(command);
    const std::vector<std::string> attached = AttachedJoysticks();
    const QString read = attached.empty() ? tr("<b>No joystick is read</b>: none is attached.")
                                          : tr("Read: %1.").arg(QString::fromStdString(attached.front()).toHtmlEscaped());
    text->setText(read + QStringLiteral("<br><br>") + howTo);
}

namespace {

// The room on one side of the main window, and the window there at most `wanted`.
struct Side {
    QRect window;
    bool holds(const QSize& size) const { return window.width() >= size.width() && window.height() >= size.height(); }
    // How much of the views at their fitting size shows there.
    qint64 shows(const QSize& fits) const
    {
        return qint64(std::min(window.width(), fits.width())) * std::min(window.height(), fits.height());
    }
};

}  // namespace

QRect BrickWindow::PlaceBeside(const QRect& mainFrame, const QSize& wanted, const QSize& fits, const QSize& least,
                               const QRect& available)
{
    const QSize most = wanted.boundedTo(available.size());
    // Beside it: top edges level where the height allows, else as low as it fits.
    int top = mainFrame.top();
    int height = std::min(most.height(), available.bottom() + 1 - top);
    if (height < std::min(fits.height(), most.height()) || top < available.top()) {
        height = most.height();
        top = std::clamp(top, available.top(), available.bottom() + 1 - height);
    }
    const int right = mainFrame.right() + 1 + kGapBesideMainWindow;
    const int roomRight = std::max(0, available.right() + 1 - right);
    const int roomLeft = std::max(0, mainFrame.left() - kGapBesideMainWindow - available.left());
    const int widthLeft = std::min(most.width(), roomLeft);
    // Below it: left edges level where the width allows.
    const int below = mainFrame.bottom() + 1 + kGapBesideMainWindow;
    const int widthBelow = most.width();
    const int leftBelow = std::clamp(mainFrame.left(), available.left(), available.right() + 1 - widthBelow);
    const Side sides[] = {
        {{right, top, std::min(most.width(), roomRight), height}},
        {{mainFrame.left() - kGapBesideMainWindow - widthLeft, top, widthLeft, height}},
        {{leftBelow, below, widthBelow, std::clamp(available.bottom() + 1 - below, 0, most.height())}},
    };
    for (const Side& side : sides) {
        if (side.holds(fits))
            return side.window;
    }
    const Side* best = nullptr;
    for (const Side& side : sides) {
        if (side.holds(least) && (!best || side.shows(fits) > best->shows(fits)))
            best = &side;
    }
    if (best)
        return best->window;
    // No room anywhere beside it: wholly on the screen, as near its place as it goes.
    const QSize size = most.expandedTo(least.boundedTo(available.size()));
    const int left = std::clamp(right, available.left(), available.right() + 1 - size.width());
    return {left, std::clamp(mainFrame.top(), available.top(), available.bottom() + 1 - size.height()), size.width(),
            size.height()};
}

QSize BrickWindow::fitSize() const
{
    QSize fits = views_->Fits();
    if (takenIn_) {
        const int spacing = layout()->spacing();
        fits = QSize(fits.width() + takenIn_->width() + spacing, std::max(fits.height(), takenIn_->height()));
    }
    return fits.grownBy(layout()->contentsMargins());
}

bool BrickWindow::PlatformPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void BrickWindow::TakeIn(QWidget& window)
{
    takenIn_ = &window;
    window.setParent(this, Qt::Widget);
    // Shown when it is told to be, not with this window: a first search may wait for it.
    window.hide();
    QSizePolicy policy = window.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    window.setSizePolicy(policy);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);
    row->insertWidget(0, &window, 0, Qt::AlignTop);
    setWindowTitle(window.windowTitle());
    // The one window is the program's: closing it ends the program.
    setAttribute(Qt::WA_QuitOnClose, true);
    if (pad_)
        pad_->field()->SetKeysArea(views_);
}

BrickWindow::~BrickWindow()
{
    // The window taken in belongs to whoever made it.
    if (takenIn_)
        takenIn_->setParent(nullptr);
}

void BrickWindow::ShowBeside(QWidget& window)
{
    mainWindow_ = &window;
    if (takenIn_ == &window) {
        if (const QScreen* screen = this->screen())
            resize(sizeHint().boundedTo(screen->availableGeometry().size() - kRoomForFrameAndBars));
        show();
        return;
    }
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
    const QRect frame =
        PlaceBeside(mainFrame, sizeHint().grownBy(placedWithFrame_), fitSize().grownBy(placedWithFrame_),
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
