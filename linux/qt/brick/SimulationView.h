#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "sim/SimulatedBrick.h"
#include "sim/World.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTimer;

namespace dorvane {

class FloorView;

// The vehicle the simulated brick's outputs drive, on its floor, with the
// drivetrain from outputs to tracks, each track's speed, and Reset. The world runs
// on the wall clock, or on the clock given; the view draws frames only while the
// vehicle can move and its window shows. It watches the brick and never commands it.
class SimulationView : public QWidget, private BrickObserver {
    Q_DECLARE_TR_FUNCTIONS(dorvane::SimulationView)

public:
    static constexpr int kFrameIntervalMs = 16;

    explicit SimulationView(const SimulatedBrick& brick, QWidget* parent = nullptr, sim::World::Clock clock = {});
    ~SimulationView() override;

    const sim::World& world() const { return world_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct TrackRow {
        QComboBox* output;
        QCheckBox* reversed;
        QLabel* speed;
    };

    void BrickChanged(BrickChange change) override;
    TrackRow BuildTrackRow(const QString& side, const sim::TrackMotor& motor);
    void ShowTracks();
    void DrivetrainChanged();
    void CatchUp();
    void Animate();
    void Frame();

    const SimulatedBrick& brick_;
    sim::World world_;
    FloorView* floor_ = nullptr;
    QTimer* animation_;
    QElapsedTimer clock_;
    TrackRow left_{};
    TrackRow right_{};
};

}  // namespace dorvane
