#pragma once

#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

namespace dorvane::sim {
class World;
}

namespace dorvane {

// The floor seen from above: its walls, a 25 cm grid, the vehicle's trail and
// the vehicle, its tracks coloured by the way they run. Only what changed is
// drawn again: the floor and trail are kept in a picture, and a step repaints
// just where the vehicle was and is.
class FloorView : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::FloorView)

public:
    explicit FloorView(const sim::World& world, QWidget* parent = nullptr);

    // After the world stepped.
    void WorldStepped();
    // After a reset: the floor and its trail are drawn afresh.
    void Refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The floor keeps its shape, walls included.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTransform FloorToView() const;
    QRect VehicleRect() const;
    void RebuildBackground();
    QRect DrawTrail(std::size_t from);

    const sim::World& world_;
    QPixmap background_;
    std::uint64_t trailDropped_ = 0;
    std::size_t trailDrawn_ = 0;
    QRect vehicleRect_;
};

}  // namespace dorvane
