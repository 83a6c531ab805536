/*
 * Shows a simulated brick's link, port, outputs and last button in one group box and keeps them
 * current by observing the brick. The constructor builds the rows, fills in the present state and
 * only then registers; the destructor takes the registration back. A notice says just what kind of
 * thing changed, so the methods that show it read the values afresh from the brick.
 */
#include "linux/qt/brick/SimulatedBrickPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "linux/qt/brick/Accessible.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/Tones.h"
#include "linux/qt/brick/OutputsTable.h"

namespace dorvane {

using namespace labels;

SimulatedBrickPanel::SimulatedBrickPanel(const SimulatedBrick& brick, QWidget* parent) : QWidget(parent), brick_(brick)
{
    setObjectName(QStringLiteral("BrickPanel"));
    auto* box = new QGroupBox(tr("Brick"), this);
    auto* grid = new QGridLayout(box);
    AddLinkRows(grid);
    // With no pins given, the table has no pins column and keeps no room for held or restarting
    // outputs.
    outputs_ = new OutputsTable({}, box);
    grid->addWidget(outputs_, 2, 0, 1, 2);
    AddLastButtonRow(grid, 3);
    grid->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    ShowLink();
    ShowOutputs();
    // Registered last, when every widget that BrickChanged uses exists.
    brick_.AddObserver(*this);
}

SimulatedBrickPanel::~SimulatedBrickPanel()
{
    // The panel keeps only a reference, so the brick must outlive it.
    brick_.RemoveObserver(*this);
}

void SimulatedBrickPanel::AddLinkRows(QGridLayout* grid)
{
    // The grid was made on the group box, so its parent widget is that box, which then owns the
    // labels.
    QWidget* box = grid->parentWidget();
    link_ = Named(new QLabel(box), QStringLiteral("Link"));
    comPort_ = Named(new QLabel(box), QStringLiteral("Port"));
    // Any port number fits the row; an absurd one is cut short rather than
    // widening the window.
    for (QLabel* label : {link_, comPort_}) {
        ReserveWidth(label, {tr("closed"), tr("open on port %L1").arg(kLastComPort)}, true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    accessible::NameByCaption(link_, tr("Link"));
    accessible::NameByCaption(comPort_, tr("Port"));
    grid->addWidget(new QLabel(tr("Link"), box), 0, 0);
    grid->addWidget(link_, 0, 1);
    grid->addWidget(new QLabel(tr("Port"), box), 1, 0);
    grid->addWidget(comPort_, 1, 1);
}

void SimulatedBrickPanel::AddLastButtonRow(QGridLayout* grid, int row)
{
    QWidget* box = grid->parentWidget();
    lastButton_ = new FlashLabel(QStringLiteral("LastButton"), box);
    // A single digit stands for the button numbers when the width is measured.
    ReserveWidth(lastButton_, {tr("none"), QLocale().toString(0)});
    lastButton_->setText(tr("none"));
    accessible::NameByCaption(lastButton_, tr("Last button"));
    grid->addWidget(new QLabel(tr("Last button"), box), row, 0);
    // Aligned left, the label keeps its own width, so the flash lights the text and not the whole
    // stretched column.
    grid->addWidget(lastButton_, row, 1, Qt::AlignLeft);
}

void SimulatedBrickPanel::BrickChanged(BrickChange change)
{
    switch (change) {
    // Both changes end in ShowLink, which rewrites the two rows together.
    case BrickChange::ComPort:
    case BrickChange::Link:
        ShowLink();
        break;
    case BrickChange::Outputs:
        ShowOutputs();
        break;
    case BrickChange::Button:
        lastButton_->Flash(QLocale().toString(brick_.lastButton()));
        break;
    }
}

void SimulatedBrickPanel::ShowLink()
{
    // The port the link is open on and the port number set are read separately; with no link the
    // first is empty, while the second is still shown.
    const auto port = brick_.linkPort();
    link_->setText(port ? tr("open on port %L1").arg(*port) : tr("closed"));
    SetTone(link_, port ? Tone::Running : Tone::Off);
    comPort_->setText(QLocale().toString(brick_.comPortNo()));
}

void SimulatedBrickPanel::ShowOutputs()
{
    // The notice does not say which output changed, so all are shown again.
    for (std::size_t output = 0; output < kOutputCount; ++output)
        outputs_->Show(output, brick_.output(output));
}

}  // namespace dorvane
