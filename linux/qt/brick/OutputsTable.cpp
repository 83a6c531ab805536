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
    for (int column = 0; column < headings.size(); ++column)
        grid->addWidget(Caption(headings[column], this), 0, column, 1, column == 3 ? 2 : 1);
    constexpr int kPinsColumn = 6;
    if (!pins.isEmpty()) {
        grid->addWidget(Caption(tr("Pins"), this), 0, kPinsColumn);
        grid->setColumnMinimumWidth(kPinsColumn - 1, kLevelGap);
    }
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
            auto* pinsLabel = Named(new QLabel(pins.value(row - 1), this), QStringLiteral("Pins") + name);
            pinsLabel->setTextFormat(Qt::PlainText);
            accessible::NameByCaption(pinsLabel, tr("Output %1 pins").arg(name));
            // A long wiring takes two lines rather than widening the window.
            pinsLabel->setWordWrap(true);
            pins_[output] = pinsLabel;
            grid->addWidget(pinsLabel, row, kPinsColumn);
        }
    }
    grid->setColumnStretch(grid->columnCount(), 1);
    ReserveRoom();
}

void OutputsTable::ReserveRoom()
{
    QStringList levels;
    for (int level = 0; level <= kMaxPowerLevel; ++level)
        levels << QLocale().toString(level);
    const QFontMetrics metrics = fontMetrics();
    for (Row& shown : rows_) {
        // A new font reaches the table before its labels.
        ReserveWidth(shown.direction, {tr("forward"), tr("backward")}, false, font());
        ReserveWidth(shown.running, {tr("running"), tr("off"), tr("unknown")}, true,
                     font());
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

void OutputsTable::Show(std::size_t output, const OutputState& state, bool known)
{
    Row& shown = rows_.at(output);
    shown.direction->setText(state.direction == Turning::Forward ? tr("forward") : tr("backward"));
    if (!known) {
        shown.running->setText(tr("unknown"));
        SetTone(shown.running, Tone::Trouble);
        shown.running->setToolTip(tr("The link was lost: the output may still run, and the vehicle may still be moving."));
    } else {
        shown.running->setText(state.on ? tr("running") : tr("off"));
        SetTone(shown.running, state.on ? Tone::Running : Tone::Off);
        shown.running->setToolTip({});
    }
    shown.power->setValue(state.power);
    shown.power->setEnabled(state.on);
    // Greyed as a caption is, readable as one, where a disabled label's grey may not be.
    SetTone(shown.level, state.on ? Tone::Plain : Tone::Off);
    shown.level->setText(QLocale().toString(state.power));
}

}  // namespace dorvane
