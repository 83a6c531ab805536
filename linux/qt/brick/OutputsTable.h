#pragma once

#include <array>
#include <cstddef>

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

#include "core/BrickOutputs.h"

class QEvent;
class QLabel;
class QProgressBar;

namespace dorvane {

// Outputs A, B and C as the brick last took them, one row each: direction,
// running or off, and the power level as a bar with its number beside it,
// where no fill can cover it; the level of an output that is off is what it
// will run at, greyed. Given the pins each output drives (a board's), a last
// column shows them, and room is kept for a board's held and restarting outputs. No new state moves or resizes anything: each label has room for the
// widest text it can show, in the font it has.
class OutputsTable : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::OutputsTable)

public:
    // `pins`: one text per output, or none for no pins column.
    explicit OutputsTable(const QStringList& pins, QWidget* parent = nullptr);

    // What an output's motor does, as far as the program knows.
    enum class Motion {
        Running,
        Off,
        HeldStopped,  // stopped whatever the program asks, until a command drives again
        Restarting,  // the brick restarts: its outputs are not yet as sent
        Unknown,  // as after a lost link, whose stop may not have reached it
    };

    // `known` false: what the brick last took is not known.
    void Show(std::size_t output, const OutputState& state, bool known = true);
    // `power` is the level it runs at, or for one not running the level it would run at.
    void Show(std::size_t output, Turning direction, Motion motion, std::int16_t power);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        QLabel* direction;
        QLabel* running;
        QProgressBar* power;
        QLabel* level;
    };

    void ReserveRoom();

    std::array<Row, kOutputCount> rows_{};
    std::array<QLabel*, kOutputCount> pins_{};
};

}  // namespace dorvane
