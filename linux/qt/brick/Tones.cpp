#include "linux/qt/brick/Tones.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>

namespace dorvane::labels {

namespace {

constexpr char kToneProperty[] = "dorvaneTone";

const QColor kGrey(0x6e, 0x6e, 0x6e);
const QColor kGreen(0x1d, 0x7a, 0x34);
const QColor kRed(0xb3, 0x26, 0x1e);
const QColor kAmber(0xa3, 0x5a, 0x00);

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

bool IsBold(Tone tone)
{
    return tone == Tone::Strong || tone == Tone::Running || tone == Tone::Trouble || tone == Tone::Warning ||
           tone == Tone::Active;
}

// The palette's own text keeps to the palette: only the tones that colour are set.
bool Colours(Tone tone)
{
    return tone != Tone::Plain && tone != Tone::Strong;
}

void Apply(QLabel& label)
{
    const auto tone = static_cast<Tone>(label.property(kToneProperty).toInt());
    if (label.font().bold() != IsBold(tone)) {
        // Only the weight is the label's own; the rest of the font is its parent's.
        QFont font;
        font.setBold(IsBold(tone));
        label.setFont(font);
    }
    // Only the text's colour is the label's own; the background is its parent's.
    QPalette palette;
    if (Colours(tone)) {
        const QPalette& around = label.parentWidget() ? label.parentWidget()->palette() : QApplication::palette();
        palette.setColor(QPalette::WindowText, ToneColour(tone, around, around.color(QPalette::Window)));
    }
    const QPalette& own = label.palette();
    const bool ownColour = own.isBrushSet(QPalette::Active, QPalette::WindowText);
    // Setting the palette comes back here as a palette change: the same one is set once.
    if (ownColour != Colours(tone) ||
        (ownColour && own.color(QPalette::WindowText) != palette.color(QPalette::WindowText)))
        label.setPalette(palette);
}

// Colours its label again as the palette around it changes.
class ToneKeeper : public QObject {
public:
    explicit ToneKeeper(QLabel* label) : QObject(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            Apply(*static_cast<QLabel*>(watched));
        return false;
    }
};

}  // namespace

double RelativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

double ContrastRatio(const QColor& one, const QColor& other)
{
    const double a = RelativeLuminance(one);
    const double b = RelativeLuminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background)
{
    // Towards black on a light background, towards white on a dark one: one of
    // the two reads on any background, at 4.58 or more.
    const bool darken = ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background);
    const QColor hsl = wanted.toHsl();
    // Lightness moves each channel one way, so the first that reads is the nearest.
    for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += darken ? -1 : 1) {
        const QColor candidate = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
        if (ContrastRatio(candidate, background) >= kLeastTextContrast)
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ToneColour(Tone tone, const QPalette& palette, const QColor& background)
{
    switch (tone) {
    case Tone::Plain:
    case Tone::Strong:
        return palette.color(QPalette::WindowText);
    case Tone::Off:
        return ReadableOn(kGrey, background);
    case Tone::Running:
    case Tone::Good:
        return ReadableOn(kGreen, background);
    case Tone::Trouble:
    case Tone::Bad:
        return ReadableOn(kRed, background);
    case Tone::Warning:
        return ReadableOn(kAmber, background);
    case Tone::Active:
        return ReadableOn(palette.color(QPalette::Highlight), background);
    }
    return palette.color(QPalette::WindowText);
}

void SetTone(QLabel* label, Tone tone)
{
    if (!label->property(kToneProperty).isValid())
        new ToneKeeper(label);
    label->setProperty(kToneProperty, static_cast<int>(tone));
    Apply(*label);
}

}  // namespace dorvane::labels
