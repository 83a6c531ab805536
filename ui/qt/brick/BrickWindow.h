#pragma once

#include <array>

#include <QElapsedTimer>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "link/SimulatedBrick.h"
#include "sim/World.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace dorvane {

class FloorView;
class SdlVirtualStick;
class StickPad;

// The "Brick" window: what the simulated brick knows (its link, outputs A, B and
// C, the last button command) and the vehicle its outputs drive on the floor,
// with the wiring from outputs to tracks. With an on-screen stick it also
// carries the stick's pad. It watches the brick and never commands it; it
// animates only while a track runs. Closing it closes the window it stands
// beside, which ends the program, and stays open if that window does.
class BrickWindow : public QWidget, private BrickObserver {
public:
    static constexpr int kFrameIntervalMs = 16;
    static constexpr int kButtonFlashMs = 800;

    // `stick` may be null: no pad then.
    BrickWindow(const SimulatedBrick& brick, SdlVirtualStick* stick, QWidget* parent = nullptr);
    ~BrickWindow() override;

    // Shows the window to the right of `window`'s frame, top edges level, where
    // its screen has room, and from then on closes with it.
    void ShowBeside(QWidget& window);

    // Where the window's frame goes beside the main window's frame: on its right,
    // else on its left, top edges level, as large as wanted up to the room there,
    // and no smaller than `least`. Where neither side has room, wholly on the
    // available area, as near that place as it goes, smaller if the area is.
    static QRect PlaceBeside(const QRect& mainFrame, const QSize& wanted, const QSize& least,
                             const QRect& available);

    const sim::World& world() const { return world_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct OutputRow {
        QLabel* direction;
        QLabel* running;
        QProgressBar* power;
        QLabel* level;
    };
    struct TrackRow {
        QComboBox* output;
        QCheckBox* reversed;
        QLabel* speed;
    };

    void BrickChanged(BrickChange change) override;
    QWidget* BuildBrickPanel();
    QWidget* BuildVehiclePanel();
    QWidget* BuildNoPadPanel();
    TrackRow BuildTrackRow(const QString& side, const sim::TrackWiring& wiring);
    void ShowLink();
    void ShowOutputs();
    void ShowTracks();
    void ShowButton();
    void WiringChanged();
    void Animate();
    void Frame();

    const SimulatedBrick& brick_;
    sim::World world_;
    FloorView* floor_ = nullptr;
    QTimer* animation_;
    QElapsedTimer clock_;
    QLabel* link_ = nullptr;
    QLabel* comPort_ = nullptr;
    std::array<OutputRow, 3> outputs_{};
    QLabel* lastButton_ = nullptr;
    QTimer* buttonFlash_;
    TrackRow left_{};
    TrackRow right_{};
    StickPad* pad_ = nullptr;
    void Place();
    void PlaceAgainIfFramed();

    QPointer<QWidget> mainWindow_;
    bool placing_ = false;
    QMargins placedWithFrame_;
};

}  // namespace dorvane
