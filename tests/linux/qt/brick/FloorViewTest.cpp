#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QDir>
#include <QImage>
#include <QTest>

#include "linux/qt/brick/FloorView.h"
#include "sim/SimulatedBrick.h"
#include "sim/World.h"

namespace {

// The arrow's pixels as a front end paints them: white, unlike the floor's cream
// and the body's blue, and whole (an antialiased edge is a mix).
bool ArrowPixel(QRgb pixel)
{
    return qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250;
}

double Degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

// How far apart two directions are, in degrees, 0 to 180.
double Apart(double a, double b)
{
    const double turn = std::remainder(a - b, 2 * std::numbers::pi);
    return std::abs(Degrees(turn));
}

}  // namespace

class FloorViewTest : public QObject {
    Q_OBJECT

private slots:
    void arrowPointsAlongTheHeading_data();
    void arrowPointsAlongTheHeading();
};

void FloorViewTest::arrowPointsAlongTheHeading_data()
{
    QTest::addColumn<int>("degrees");
    for (int degrees = 0; degrees < 360; degrees += 45)
        QTest::addRow("%d degrees", degrees) << degrees;
    // Off the eight ways, where a pixel grid favours none.
    QTest::addRow("100 degrees") << 100;
    QTest::addRow("-30 degrees") << -30;
}

// The arrow drawn on the vehicle, read back from the pixels: long along the
// heading and narrow across it, its farthest point ahead, at every heading.
// With FLOOR_VIEW_SHOTS naming a folder, each picture is kept there to look at.
void FloorViewTest::arrowPointsAlongTheHeading()
{
    QFETCH(int, degrees);
    const double heading = degrees * std::numbers::pi / 180;
    const dorvane::SimulatedBrick brick;
    dorvane::sim::World world(brick);
    world.Place({world.floor().Middle(), heading});
    dorvane::FloorView view(world);
    view.resize(600, view.heightForWidth(600));
    const QImage picture = view.grab().toImage();
    if (const QString shots = qEnvironmentVariable("FLOOR_VIEW_SHOTS"); !shots.isEmpty())
        picture.save(QDir(shots).filePath(QStringLiteral("heading-%1.png").arg(degrees, 3, 10, QChar(u'0'))));

    // The floor's middle is the view's; y grows down the screen and up the floor.
    const double centreX = picture.width() / 2.0;
    const double centreY = picture.height() / 2.0;
    struct Offset {
        double x, y;
    };
    std::vector<Offset> arrow;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (ArrowPixel(picture.pixel(x, y)))
                arrow.push_back({x + 0.5 - centreX, centreY - (y + 0.5)});
        }
    }
    QVERIFY2(arrow.size() > 50, qPrintable(QString::number(arrow.size()) + " arrow pixels"));

    // Its long axis, from the pixels' second moments.
    double meanX = 0;
    double meanY = 0;
    for (const Offset& p : arrow) {
        meanX += p.x / arrow.size();
        meanY += p.y / arrow.size();
    }
    double xx = 0, yy = 0, xy = 0;
    for (const Offset& p : arrow) {
        xx += (p.x - meanX) * (p.x - meanX);
        yy += (p.y - meanY) * (p.y - meanY);
        xy += (p.x - meanX) * (p.y - meanY);
    }
    const double axis = std::atan2(2 * xy, xx - yy) / 2;
    const double axisOff = std::min(Apart(axis, heading), Apart(axis + std::numbers::pi, heading));
    QVERIFY2(axisOff <= 3, qPrintable(QString("its long axis is %1 degrees off").arg(axisOff)));

    // Long and narrow: a squat head reads, at a diagonal, as pointing to a corner.
    const double alongX = std::cos(heading);
    const double alongY = std::sin(heading);
    double front = 0, back = 0, side = 0;
    const Offset* tip = &arrow.front();
    for (const Offset& p : arrow) {
        const double along = p.x * alongX + p.y * alongY;
        front = std::max(front, along);
        back = std::min(back, along);
        side = std::max(side, std::abs(p.y * alongX - p.x * alongY));
        if (std::hypot(p.x, p.y) > std::hypot(tip->x, tip->y))
            tip = &p;
    }
    const double length = front - back;
    QVERIFY2(length >= 3 * 2 * side, qPrintable(QString("%1 px long, %2 px wide").arg(length).arg(2 * side)));
    const double tipOff = Apart(std::atan2(tip->y, tip->x), heading);
    QVERIFY2(tipOff <= 5, qPrintable(QString("its tip is %1 degrees off").arg(tipOff)));
}

QTEST_MAIN(FloorViewTest)
#include "FloorViewTest.moc"
