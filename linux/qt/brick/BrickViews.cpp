/*
 * Turns a brick into a function that later builds the Brick window's content for it, around a
 * stick part made elsewhere. For a simulated brick it lays out the floor view beside a column of
 * panel and stick part; for a board it hands the parts to one panel and ties the pad to the link's
 * state. The makers hold the brick by reference, so it must outlive them and the views they build.
 */
#include "linux/qt/brick/BrickViews.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "linux/qt/brick/BoardPanel.h"
#include "linux/qt/brick/SimulatedBrickPanel.h"
#include "linux/qt/brick/SimulationView.h"
#include "linux/qt/brick/StickPad.h"

namespace dorvane {

namespace {

QWidget* Bare(QWidget* parent)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("BrickView"));
    return content;
}

// Tells the pad whether the board's link is there for its keys to drive.
class PadLinkWatch : public QObject, private BrickObserver {
public:
    PadLinkWatch(const BoardBrick& brick, StickPad& pad) : QObject(&pad), brick_(brick), pad_(pad)
    {
        brick_.AddObserver(*this);
        // Observers hear only of changes, so the pad is first told the link's present state here.
        Show();
    }
    ~PadLinkWatch() override { brick_.RemoveObserver(*this); }

private:
    void BrickChanged(BrickChange change) override
    {
        if (change == BrickChange::Link)
            Show();
    }
    void Show() { pad_.SetNoBoard(!brick_.linkPort()); }

    const BoardBrick& brick_;
    StickPad& pad_;
};

}  // namespace

BrickViewMaker BrickViewOf(const SimulatedBrick& brick, SimulationClock clock)
{
    return [&brick, clock](const BrickViewParts& parts, QWidget* parent) {
        QWidget* content = Bare(parent);
        auto* side = new QVBoxLayout;
        side->addWidget(new SimulatedBrickPanel(brick, content));
        side->addWidget(parts.stickPart, 1);
        auto* layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SimulationView(brick, content, clock), 1);
        // Until this call the column has no parent widget; joining the layout makes the stick part
        // a child of the content.
        layout->addLayout(side);
        return content;
    };
}

BrickViewMaker BrickViewOf(const BoardBrick& brick)
{
    return [&brick](const BrickViewParts& parts, QWidget* parent) {
        if (parts.pad)
            new PadLinkWatch(brick, *parts.pad);
        return new BoardPanel(brick, parts.stickPart, parts.search, parent);
    };
}

}  // namespace dorvane
