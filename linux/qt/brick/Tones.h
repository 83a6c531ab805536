#pragma once

#include <QColor>

class QLabel;
class QPalette;

// How the Brick window's labels show a state by their text's colour and weight,
// readable on whatever palette the desktop gives.
namespace dorvane::labels {

enum class Tone {
    Plain,    // the palette's own text
    Strong,   // the palette's own text, bold: a heading, a search under way
    Off,      // greyed: an output that is off, a port not tried, a caption
    Running,  // green, bold: an output that runs, a link that is open
    Good,     // green: a port whose link opened
    Trouble,  // red, bold: a lost link, no board found, a board held stopped
    Bad,      // red: a port that failed
    Warning,  // amber, bold: what works at a risk, as a board without a failsafe
    Active,   // the palette's highlight, bold: the pad's keys drive
};

// The least contrast for text, as WCAG 2 asks of normal text.
inline constexpr double kLeastTextContrast = 4.5;

// WCAG 2's relative luminance of a colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);
// WCAG 2's contrast ratio of two colours, 1 to 21, whichever is lighter.
double ContrastRatio(const QColor& one, const QColor& other);

// `wanted`, or the nearest colour of its hue and saturation, lighter or darker,
// whose contrast with `background` is at least kLeastTextContrast.
QColor ReadableOn(const QColor& wanted, const QColor& background);

// The colour of a tone's text on a background of `palette`.
QColor ToneColour(Tone tone, const QPalette& palette, const QColor& background);

// Shows the label's text in the tone, on the background its parent gives, and
// again whenever the palette changes, as when the desktop turns dark.
void SetTone(QLabel* label, Tone tone);

}  // namespace dorvane::labels
