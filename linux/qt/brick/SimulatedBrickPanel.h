#pragma once

#include <array>

#include <QWidget>

#include "sim/SimulatedBrick.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace dorvane {

// What the simulated brick knows: its link, the port last written, outputs A,
// B and C, and the last button command, lit up for a moment when it arrives.
// It watches the brick and never commands it. No new text moves or resizes
// anything: each label is given room for the widest text it can show.
class SimulatedBrickPanel : public QWidget, private BrickObserver {
public:
    static constexpr int kButtonFlashMs = 800;

    explicit SimulatedBrickPanel(const SimulatedBrick& brick, QWidget* parent = nullptr);
    ~SimulatedBrickPanel() override;

private:
    struct OutputRow {
        QLabel* direction;
        QLabel* running;
        QProgressBar* power;
        QLabel* level;
    };

    void BrickChanged(BrickChange change) override;
    void ShowLink();
    void ShowOutputs();
    void ShowButton();

    const SimulatedBrick& brick_;
    QLabel* link_ = nullptr;
    QLabel* comPort_ = nullptr;
    std::array<OutputRow, kOutputCount> outputs_{};
    QLabel* lastButton_ = nullptr;
    QTimer* buttonFlash_;
};

}  // namespace dorvane
