#pragma once

#include <QCoreApplication>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "linux/qt/brick/BrickViews.h"

namespace dorvane {

class BrickSearch;
class SdlVirtualStick;
class SimulationView;
class StickPad;

// The "Brick" window: what the brick knows and, with an on-screen stick, the
// stick's pad; without one, a note of which joystick is read and how to drive
// on screen. For the simulated brick it also shows the vehicle its outputs
// drive on the floor; for the board brick, the board, the pins each output
// drives and what each port was found to be. It watches the brick and never
// commands it. It stands beside the main window; closing it closes that
// window, which ends the program, and it stays open if that window does.
class BrickWindow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::BrickWindow)

public:
    // `makeView` gives the brick's own views around the pad; `stick` may be
    // null: no pad then, and a note in its place.
    BrickWindow(const BrickViewMaker& makeView, SdlVirtualStick* stick, QWidget* parent = nullptr);

    // Shows the window to the right of `window`'s frame, top edges level, where
    // its screen has room, and from then on closes with it.
    void ShowBeside(QWidget& window);

    // Where the window's frame goes beside the main window's frame: on its right,
    // else on its left, top edges level, as large as wanted up to the room there,
    // and no smaller than `least`. Where neither side has room, wholly on the
    // available area, as near that place as it goes, smaller if the area is.
    static QRect PlaceBeside(const QRect& mainFrame, const QSize& wanted, const QSize& least,
                             const QRect& available);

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
    // The arrow keys and 1 to 4 go to the pad wherever the focus is, and when
    // nothing has it.
    void RouteKeysToPad();
    void Place();
    void PlaceAgainIfFramed();

    BrickSearch* search_;
    StickPad* pad_ = nullptr;
    QPointer<QWidget> mainWindow_;
    bool placing_ = false;
    QMargins placedWithFrame_;
};

}  // namespace dorvane
