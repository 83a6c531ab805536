#include "linux/qt/brick/FloorView.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

#include <QPaintEvent>
#include <QPainter>

#include "sim/World.h"

namespace dorvane {

namespace {

constexpr double kWallThickness = 0.05;  // metres, drawn outside the floor
constexpr double kGridSpacing = 0.25;
constexpr int kMargin = 4;               // pixels around the walls
constexpr int kPaintSlack = 3;           // antialiased edges reach past the shapes

const QColor kWallColour(0x5a, 0x55, 0x4e);
const QColor kFloorColour(0xf3, 0xee, 0xe2);
const QColor kGridColour(0xe0, 0xd9, 0xc8);
const QColor kMetreColour(0xcf, 0xc6, 0xb1);
const QColor kTrailColour(0x2c, 0x5c, 0xc5, 0x70);
const QColor kBodyColour(0x3a, 0x6e, 0xb5);
const QColor kStillTrack(0x3c, 0x3c, 0x3c);
const QColor kForwardTrack(0x2f, 0x9e, 0x44);
const QColor kBackwardTrack(0xd9, 0x5f, 0x1e);

// The walls, the floor and its grid, with every metre a little darker.
void PaintFloor(QPaintDevice& device, const sim::Floor& floor, const QTransform& toView)
{
    QPainter painter(&device);
    const QRectF floorRect(0, 0, floor.width, floor.depth);
    painter.fillRect(toView.mapRect(floorRect.adjusted(-kWallThickness, -kWallThickness, kWallThickness,
                                                       kWallThickness)),
                     kWallColour);
    const QRectF floorInView = toView.mapRect(floorRect);
    painter.fillRect(floorInView, kFloorColour);
    painter.setClipRect(floorInView);
    // Counts in quarter metres, so i = 4 is the line at 1 m and gets the darker colour. The loop
    // runs to the longer side, and the checks below stop each direction at its own: on a 2 by 1 m
    // floor, i = 5 draws only the line at x = 1.25.
    for (int i = 1; i * kGridSpacing < std::max(floor.width, floor.depth); ++i) {
        const double at = i * kGridSpacing;
        painter.setPen(QPen(i % 4 == 0 ? kMetreColour : kGridColour, 0));
        if (at < floor.width)
            painter.drawLine(toView.map(QLineF(at, 0, at, floor.depth)));
        if (at < floor.depth)
            painter.drawLine(toView.map(QLineF(0, at, floor.width, at)));
    }
}

QColor TrackColour(double speed)
{
    return speed > 0 ? kForwardTrack : speed < 0 ? kBackwardTrack : kStillTrack;
}

}  // namespace

FloorView::FloorView(const sim::World& world, QWidget* parent) : QWidget(parent), world_(world)
{
    setObjectName(QStringLiteral("FloorView"));
    setAccessibleName(tr("Floor"));
    setAccessibleDescription(tr("The floor seen from above, with the vehicle and its trail"));
    // Everything is painted from the kept picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize FloorView::sizeHint() const
{
    return {300, heightForWidth(300)};
}

QSize FloorView::minimumSizeHint() const
{
    return {220, heightForWidth(220)};
}

int FloorView::heightForWidth(int width) const
{
    const sim::Floor& floor = world_.floor();
    // The margins are in pixels and stay out of the scale. For a 4 by 3 m floor at width 300: 292
    // / 4.1 is about 71.2 pixels a metre, 3.1 m of that rounds to 221, and the margins make it
    // 229.
    const double scale = (width - 2 * kMargin) / (floor.width + 2 * kWallThickness);
    return static_cast<int>(std::lround(scale * (floor.depth + 2 * kWallThickness))) + 2 * kMargin;
}

QTransform FloorView::FloorToView() const
{
    const sim::Floor& floor = world_.floor();
    const double outerWidth = floor.width + 2 * kWallThickness;
    const double outerDepth = floor.depth + 2 * kWallThickness;
    // The tighter direction sets the scale, so the floor keeps its shape and is centred in the
    // other. The lower bound of 1 keeps the scale positive when the widget is smaller than its
    // margins.
    const double scale = std::max(
        1.0, std::min((width() - 2 * kMargin) / outerWidth, (height() - 2 * kMargin) / outerDepth));
    const double left = (width() - floor.width * scale) / 2;
    const double top = (height() - floor.depth * scale) / 2;
    // y grows up the floor and down the screen.
    return QTransform(scale, 0, 0, -scale, left, top + floor.depth * scale);
}

void FloorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RebuildBackground();
}

void FloorView::RebuildBackground()
{
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, while the ratio set next lets painters go on in widget coordinates:
    // at ratio 2, a 300 by 229 widget gets a 600 by 458 picture.
    background_ = QPixmap(size() * ratio);
    background_.setDevicePixelRatio(ratio);
    background_.fill(palette().color(QPalette::Window));
    PaintFloor(background_, world_.floor(), FloorToView());

    trailDropped_ = world_.trail().dropped();
    trailDrawn_ = 0;
    DrawTrail(0);
    vehicleRect_ = VehicleRect();
}

// Draws the trail's segments from point `from` on into the kept picture, and
// answers where it drew.
QRect FloorView::DrawTrail(std::size_t from)
{
    const auto& points = world_.trail().points();
    // Counted before the early return, so a lone first point is on record and the next segment
    // starts from it. The empty rectangle returned then adds nothing to the caller's union.
    trailDrawn_ = points.size();
    if (points.size() < 2 || from + 1 >= points.size())
        return {};
    const QTransform toView = FloorToView();
    QPolygonF line;
    for (std::size_t i = from; i < points.size(); ++i)
        line << toView.map(QPointF(points[i].x, points[i].y));

    QPainter painter(&background_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kTrailColour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    return line.boundingRect().toAlignedRect().adjusted(-kPaintSlack, -kPaintSlack, kPaintSlack, kPaintSlack);
}

QRect FloorView::VehicleRect() const
{
    const sim::VehicleShape& shape = world_.shape();
    const sim::Pose& pose = world_.pose();
    // The half extents are those at the current heading, so the upright box holds the turned
    // vehicle.
    const sim::Point reach = sim::HalfExtents(shape, pose.heading);
    const QRectF body(pose.position.x - reach.x, pose.position.y - reach.y, 2 * reach.x, 2 * reach.y);
    return FloorToView().mapRect(body).toAlignedRect().adjusted(-kPaintSlack, -kPaintSlack, kPaintSlack,
                                                                kPaintSlack);
}

void FloorView::WorldStepped()
{
    const sim::Trail& trail = world_.trail();
    // Segments already painted cannot be taken out of the picture, so a new dropped count means
    // drawing it afresh.
    if (trail.dropped() != trailDropped_) {
        RebuildBackground();
        update();
        return;
    }
    // One rectangle, painted at once: the frame timer paces the drawing, so a
    // posted update would only cost the event loop another round, and the window
    // system takes one rectangle in one piece, where a region would go as several.
    QRect dirty = vehicleRect_;
    // Goes back one point to join the last segment: with 5 points drawn and 7 now, points 4, 5 and
    // 6 give the two new segments.
    if (trail.points().size() > trailDrawn_)
        dirty |= DrawTrail(trailDrawn_ > 0 ? trailDrawn_ - 1 : 0);
    // Replaced only after the old rectangle went into the dirty area; otherwise the vehicle's last
    // image would stay on screen.
    vehicleRect_ = VehicleRect();
    repaint(dirty | vehicleRect_);
}

void FloorView::Refresh()
{
    // WorldStepped would miss a trail that got shorter with its dropped count unchanged, so this
    // rebuilds without comparing.
    RebuildBackground();
    update();
}

void FloorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.drawPixmap(event->rect(), background_,
                       QRectF(QPointF(event->rect().topLeft()) * background_.devicePixelRatio(),
                              QSizeF(event->rect().size()) * background_.devicePixelRatio()));

    const sim::VehicleShape& shape = world_.shape();
    const sim::Pose& pose = world_.pose();
    const sim::TrackSpeeds speeds = world_.Speeds();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(FloorToView());
    painter.translate(pose.position.x, pose.position.y);
    painter.rotate(pose.heading * 180 / std::numbers::pi);

    // In the vehicle's own frame: x forward, y to its left. Plain filled
    // polygons, no outlines and no curves: this is drawn 60 times a second.
    const double halfLength = shape.length / 2;
    const double bodyHalfWidth = shape.trackGauge / 2 - shape.trackWidth / 2;
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRectF(-halfLength * 0.85, -bodyHalfWidth, 2 * halfLength * 0.85, 2 * bodyHalfWidth),
                     kBodyColour);
    for (auto [side, speed] : {std::pair{+1.0, speeds.left}, {-1.0, speeds.right}}) {
        const double centre = side * shape.trackGauge / 2;
        painter.fillRect(QRectF(-halfLength, centre - shape.trackWidth / 2, shape.length, shape.trackWidth),
                         TrackColour(speed));
    }
    // The heading: a long, narrow arrow down the body's middle, its head at the
    // front, so that it reads true at a diagonal too, where a squat head's
    // corners look as far out as its tip.
    const double tip = halfLength * 0.85;
    const double headBase = halfLength * 0.3;
    const double tail = -halfLength * 0.7;
    const double headHalfWidth = bodyHalfWidth * 0.45;
    const double shaftHalfWidth = bodyHalfWidth * 0.16;
    const QPointF arrow[] = {{tip, 0},
                             {headBase, headHalfWidth},
                             {headBase, shaftHalfWidth},
                             {tail, shaftHalfWidth},
                             {tail, -shaftHalfWidth},
                             {headBase, -shaftHalfWidth},
                             {headBase, -headHalfWidth}};
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow, std::size(arrow));
}

}  // namespace dorvane
