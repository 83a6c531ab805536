#pragma once

#include <array>

#include <QCoreApplication>
#include <QWidget>

#include "board/BoardBrick.h"
#include "board/BoardWatch.h"

class QEvent;
class QLabel;
class QLayout;
class QPushButton;

namespace dorvane {

class BrickSearch;
class OutputsTable;
namespace labels {
class ElidedLabel;
class FlashLabel;
}

// The board status of the brick, in the window's words: its link (closed, or
// open or lost on a port, with the device, the board's firmware and whether it
// has a failsafe), what the motors do and why, the battery's volts and level
// where the wiring watches one, outputs A, B and C with the pins
// they drive, the last button with the pin it toggles, and what the last
// OpenLink found on each of ports 1 to 4, so that a search that ended without
// a link says why. It shows what the status decided, watches the brick and
// never commands it; given the brick's search, it offers it again while no
// link is open and no search runs.
//
// No change of text moves or resizes anything: each label that changes is
// given room for the widest text it can show, and longer texts from outside
// (a failure, a firmware name, a device path) are cut short, paths and failures
// in their middle, with the whole text as a tooltip.
class BoardPanel : public QWidget, private BoardWatch::Observer {
    Q_DECLARE_TR_FUNCTIONS(dorvane::BoardPanel)

public:
    // Lines kept for a port's finding, which may carry the brick's error text.
    static constexpr int kFindingLines = 2;

    // `besideBoard`, if any, stands to the right of the board's box, over the ports.
    explicit BoardPanel(const BoardBrick& brick, QWidget* besideBoard = nullptr, BrickSearch* search = nullptr,
                        QWidget* parent = nullptr);
    ~BoardPanel() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct PortRow {
        labels::ElidedLabel* device;
        QLabel* finding;
    };

    void StatusChanged(BoardWatch::Change change) override;
    QWidget* BuildBoardBox();
    QWidget* BuildPortsBox();
    QLayout* BuildSearchRow();
    // Gives each changing label the room of its widest text in the current font.
    void ReserveRoom();
    void Show();
    void ShowLink();
    void ShowPorts();
    void ShowOutputs();
    void ShowFailsafe();
    void ShowMotors();
    void ShowBattery();
    void ShowSearchAgain();
    const BoardStatus& Status() const { return watch_.status(); }

    BoardWatch watch_;
    BrickSearch* search_;
    QPushButton* searchAgain_ = nullptr;
    QLabel* link_ = nullptr;
    labels::ElidedLabel* linkDevice_ = nullptr;
    QLabel* firmware_ = nullptr;
    QLabel* failsafe_ = nullptr;
    QLabel* motors_ = nullptr;
    QLabel* restarts_ = nullptr;
    QLabel* battery_ = nullptr;  // with a battery in the wiring
    QLabel* port_ = nullptr;
    labels::ElidedLabel* wiring_ = nullptr;
    OutputsTable* outputs_ = nullptr;
    labels::FlashLabel* lastButton_ = nullptr;
    std::array<PortRow, kComPortCount> ports_{};
};

}  // namespace dorvane
