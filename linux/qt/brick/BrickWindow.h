#pragma once

#include <QCoreApplication>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "linux/qt/brick/BrickViews.h"

namespace dorvane {

class BrickSearch;
class FitOrScroll;
class SdlVirtualStick;
class SimulationView;
class StickPad;

// How the user starts the program again from where they started it: the
// command as typed at a shell prompt, and whether the desktop's menu has the
// program's entry.
struct StartCommand {
    QString command = QStringLiteral("dorvane-joystick");
    bool inMenu = true;
};

// The "Brick" window: what the brick knows and, with an on-screen stick, the
// stick's pad; without one, a note of which joystick is read and how to drive
// on screen. For the simulated brick it also shows the vehicle its outputs
// drive on the floor; for the board brick, the board, the pins each output
// drives and what each port was found to be. It watches the brick and never
// commands it. It stands beside the main window; closing it closes that
// window, which ends the program, and it stays open if that window does.
// Where the room is short its views scroll, never squeezed.
class BrickWindow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::BrickWindow)

public:
    // `makeView` gives the brick's own views around the pad; `stick` may be
    // null: no pad then, and in its place a note that says how to start the
    // program with one, as `startedAs`.
    BrickWindow(const BrickViewMaker& makeView, SdlVirtualStick* stick, StartCommand startedAs = {},
                QWidget* parent = nullptr);
    ~BrickWindow() override;

    // Whether the window system lets a program place its windows. Wayland's
    // compositors place them as they like, and may stack one over the other.
    static bool PlatformPlacesWindows();

    // Takes `window` in on its left, for a platform that does not let the
    // program place its windows: one window then, with `window`'s title, that
    // closes as `window` does. Before either is shown; `window` is shown when
    // it is told to be, inside this one, and is given back on destruction.
    void TakeIn(QWidget& window);

    // Shows the window beside `window`'s frame where its screen has room (see
    // PlaceBeside), and from then on closes with it. With `window` taken in,
    // shows the one window, no larger than the screen.
    void ShowBeside(QWidget& window);

    // Where the window's frame goes beside the main window's frame, as large as
    // wanted up to the room there: the first of its right (top edges level where
    // the height allows), its left, and below it (left edges level), that holds
    // `fits`, the least size at which nothing scrolls. Where none does, the one
    // of these that shows most of that, no smaller than `least`, scrolling. Where
    // none holds `least`, wholly on the available area, as near its right as it goes.
    static QRect PlaceBeside(const QRect& mainFrame, const QSize& wanted, const QSize& fits, const QSize& least,
                             const QRect& available);

    // The least size of the window at which its views need not scroll.
    QSize fitSize() const;

    // The vehicle on its floor; null for the board brick.
    const SimulationView* simulation() const;
    // The brick's search: whoever runs it says so here, and a view may ask for it again.
    BrickSearch& search() const { return *search_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* BuildStickPart(SdlVirtualStick* stick);
    QWidget* BuildNoPadPanel();
    void ShowHowToDriveOnScreen();
    // The arrow keys and 1 to 4 go to the pad wherever the focus is, and when
    // nothing has it.
    void RouteKeysToPad();
    void Place();
    void PlaceAgainIfFramed();

    BrickSearch* search_;
    StartCommand startedAs_;
    StickPad* pad_ = nullptr;
    FitOrScroll* views_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> takenIn_;
    bool placing_ = false;
    QMargins placedWithFrame_;
};

}  // namespace dorvane
