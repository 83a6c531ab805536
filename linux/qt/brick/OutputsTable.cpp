/*
 * Builds a grid with a caption row and one row of widgets per output, then rewrites those same
 * widgets in place whenever a new state comes. The constructor creates them all and ends by
 * reserving their room from the table's font, which is done again when that font changes. Of the
 * two ways to show a state, the one taking an OutputState only reduces it to a Motion and passes
 * it on; the other sets the texts, tooltips, tones and bar. Whether pins were given is remembered
 * by their labels alone, and also decides which motion texts get room.
 */
#include "linux/qt/brick/OutputsTable.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include "linux/qt/brick/Accessible.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/Tones.h"

namespace dorvane {

using namespace labels;

namespace {

constexpr int kPowerBarWidth = 48;
// Keeps a power level apart from the pins beside it.
constexpr int kLevelGap = 12;
// A pins column this wide, in average characters, wraps the longest wiring in two.
constexpr int kPinsChars = 22;

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    SetTone(label, Tone::Off);
    return label;
}

}  // namespace

OutputsTable::OutputsTable(const QStringList& pins, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Outputs"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    const QStringList headings{tr("Output"), tr("Direction"), tr("Motor"), tr("Power")};
    // Four headings stand over five columns: "Power" spans columns 3 and 4, the bar and its
    // number.
    for (int column = 0; column < headings.size(); ++column)
        grid->addWidget(Caption(headings[column], this), 0, column, 1, column == 3 ? 2 : 1);
    // Column 5 holds no widget; its minimum width is the gap between the level and the pins.
    constexpr int kPinsColumn = 6;
    if (!pins.isEmpty()) {
        grid->addWidget(Caption(tr("Pins"), this), 0, kPinsColumn);
        grid->setColumnMinimumWidth(kPinsColumn - 1, kLevelGap);
    }
    // Row 0 holds the captions, so output 0, "A", goes in row 1. The table owns the widgets as
    // their Qt parent, and rows_ only points to them.
    for (std::size_t output = 0; output < rows_.size(); ++output) {
        const int row = static_cast<int>(output) + 1;
        const QString name = OutputName(output);
        Row& shown = rows_[output];
        shown.direction = Named(new QLabel(this), QStringLiteral("Direction") + name);
        shown.running = Named(new QLabel(this), QStringLiteral("Running") + name);
        shown.power = new QProgressBar(this);
        shown.power->setObjectName(QStringLiteral("Power") + name);
        shown.power->setRange(0, kMaxPowerLevel);
        shown.power->setTextVisible(false);
        shown.power->setFixedWidth(kPowerBarWidth);
        shown.level = Named(new QLabel(this), QStringLiteral("PowerLevel") + name);
        shown.level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        accessible::NameByCaption(shown.direction, tr("Output %1 direction").arg(name));
        accessible::NameByCaption(shown.running, tr("Output %1 motor").arg(name));
        shown.power->setAccessibleName(tr("Output %1 power").arg(name));
        accessible::NameByCaption(shown.level, tr("Output %1 power level").arg(name));
        auto* label = new QLabel(name, this);
        SetTone(label, Tone::Strong);
        grid->addWidget(label, row, 0);
        grid->addWidget(shown.direction, row, 1);
        grid->addWidget(shown.running, row, 2);
        grid->addWidget(shown.power, row, 3);
        grid->addWidget(shown.level, row, 4);
        if (!pins.isEmpty()) {
            // row - 1 is the output's index. QStringList::value gives an empty text past the
            // list's end, so a list shorter than the outputs leaves blank labels.
            auto* pinsLabel = Named(new QLabel(pins.value(row - 1), this), QStringLiteral("Pins") + name);
            pinsLabel->setTextFormat(Qt::PlainText);
            accessible::NameByCaption(pinsLabel, tr("Output %1 pins").arg(name));
            // A long wiring takes two lines rather than widening the window.
            pinsLabel->setWordWrap(true);
            pins_[output] = pinsLabel;
            grid->addWidget(pinsLabel, row, kPinsColumn);
        }
    }
    // columnCount() is one past the last column in use, 5 without pins and 7 with them, so an
    // empty column takes the spare width and the others stay together.
    grid->setColumnStretch(grid->columnCount(), 1);
    // Must come last: it reads the labels in rows_ and tells from pins_ whether this is a board's
    // table.
    ReserveRoom();
}

// Widths are set anew from the current font each time, not added to, so a smaller font gives room
// back.
void OutputsTable::ReserveRoom()
{
    // Each level is measured in the user's digits, as the highest number need not be the widest
    // text.
    QStringList levels;
    for (int level = 0; level <= kMaxPowerLevel; ++level)
        levels << QLocale().toString(level);
    const QFontMetrics metrics = fontMetrics();
    for (Row& shown : rows_) {
        // A new font reaches the table before its labels.
        ReserveWidth(shown.direction, {tr("forward"), tr("backward")}, false, font());
        // Only a board is held stopped or restarts.
        QStringList motions{tr("running"), tr("off"), tr("unknown")};
        // The constructor sets either every pins label or none, so the first one answers for all.
        if (pins_.front())
            motions << tr("held stopped") << tr("restarting");
        // Measured in bold, so the text still fits if its tone makes it bold.
        ReserveWidth(shown.running, motions, true, font());
        ReserveWidth(shown.level, levels, false, font());
        // A bar no taller than its row's text.
        shown.power->setFixedHeight(metrics.height());
    }
    for (QLabel* pins : pins_) {
        if (pins)
            pins->setFixedWidth(metrics.averageCharWidth() * kPinsChars);
    }
}

void OutputsTable::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ReserveRoom();
}

// An unknown state wins over the on flag: with on true and known false the motion is Unknown, not
// Running. Direction and power are still shown as given.
void OutputsTable::Show(std::size_t output, const OutputState& state, bool known)
{
    Show(output, state.direction, !known ? Motion::Unknown : state.on ? Motion::Running : Motion::Off, state.power);
}

void OutputsTable::Show(std::size_t output, Turning direction, Motion motion, std::int16_t power)
{
    // at() throws std::out_of_range for an output beyond the last row.
    Row& shown = rows_.at(output);
    shown.direction->setText(direction == Turning::Forward ? tr("forward") : tr("backward"));
    // Each case sets the tooltip as well as the text, if only to clear it, so that no explanation
    // outlasts the motion it belongs to.
    switch (motion) {
    case Motion::Running:
        shown.running->setText(tr("running"));
        shown.running->setToolTip({});
        break;
    case Motion::Off:
        shown.running->setText(tr("off"));
        shown.running->setToolTip({});
        break;
    case Motion::HeldStopped:
        shown.running->setText(tr("held stopped"));
        shown.running->setToolTip(tr("Stopped whatever the program asks, until a command drives again."));
        break;
    case Motion::Restarting:
        shown.running->setText(tr("restarting"));
        shown.running->setToolTip(tr("The board is silent or restarting: its pins are not yet as the program sent them."));
        break;
    case Motion::Unknown:
        shown.running->setText(tr("unknown"));
        shown.running->setToolTip(tr("The link was lost: the output may still run, and the vehicle may still be moving."));
        break;
    }
    const bool running = motion == Motion::Running;
    // Held stopped, restarting and unknown all share the Trouble tone.
    SetTone(shown.running, running ? Tone::Running : motion == Motion::Off ? Tone::Off : Tone::Trouble);
    // QProgressBar ignores a value outside its range, so bar and number agree only while power is
    // within 0 to kMaxPowerLevel.
    shown.power->setValue(power);
    shown.power->setEnabled(running);
    // Greyed as a caption is, readable as one, where a disabled label's grey may not be.
    SetTone(shown.level, running ? Tone::Plain : Tone::Off);
    shown.level->setText(QLocale().toString(power));
}

}  // namespace dorvane
