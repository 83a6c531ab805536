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
// will run at, greyed. Given the pins each output drives, a last column shows
// them. No new state moves or resizes anything: each label has room for the
// widest text it can show, in the font it has.
class OutputsTable : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(dorvane::OutputsTable)

public:
    // `pins`: one text per output, or none for no pins column.
    explicit OutputsTable(const QStringList& pins, QWidget* parent = nullptr);

    // `known` false: what the brick last took is not known, as after a lost
    // link, whose stop may not have reached it.
    void Show(std::size_t output, const OutputState& state, bool known = true);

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
