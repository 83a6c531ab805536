#pragma once

class QLabel;
class QString;

namespace dorvane {

class StickField;

// What the Brick window's views tell a screen reader beyond Qt's own defaults.
namespace accessible {

// A label that shows a changing value is named by its caption and what it shows
// now, "Link: open on port 1", so that a screen reader hears which value it is
// and hears it again as it changes.
void NameByCaption(QLabel* label, const QString& caption);

// The stick's field tells a screen reader where the knob stands: as its value,
// the way the stick drives ("forward, left: X 0, Y 0"), and as two children, its
// X and Y axes, each with a value on the reading's scale, 0 to 65535.
void ExposeStick(StickField* field);
// The knob moved: a screen reader is told the new value.
void StickMoved(StickField* field);

}  // namespace accessible

}  // namespace dorvane
