#pragma once

#include <QCoreApplication>
#include <QWidget>

#include "sim/SimulatedBrick.h"

class QGridLayout;
class QLabel;

namespace dorvane {

class OutputsTable;
namespace labels {
class FlashLabel;
}

// What the simulated brick knows: its link, the port last written, outputs A,
// B and C, and the last button command, lit up for a moment when it arrives.
// It watches the brick and never commands it. No new text moves or resizes
// anything: each label is given room for the widest text it can show.
class SimulatedBrickPanel : public QWidget, private BrickObserver {
    Q_DECLARE_TR_FUNCTIONS(dorvane::SimulatedBrickPanel)

public:
    explicit SimulatedBrickPanel(const SimulatedBrick& brick, QWidget* parent = nullptr);
    ~SimulatedBrickPanel() override;

private:
    void BrickChanged(BrickChange change) override;
    void AddLinkRows(QGridLayout* grid);
    void AddLastButtonRow(QGridLayout* grid, int row);
    void ShowLink();
    void ShowOutputs();

    const SimulatedBrick& brick_;
    QLabel* link_ = nullptr;
    QLabel* comPort_ = nullptr;
    OutputsTable* outputs_ = nullptr;
    labels::FlashLabel* lastButton_ = nullptr;
};

}  // namespace dorvane
