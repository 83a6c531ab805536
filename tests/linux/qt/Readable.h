#pragma once

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "linux/qt/brick/Tones.h"

namespace dorvane::testing {

// A desktop's palette as its colour scheme gives it: window, text, highlight.
inline QPalette DesktopPalette(const QColor& window, const QColor& text, const QColor& highlight)
{
    QPalette palette(text, window);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, window);
    palette.setColor(QPalette::Base, window.lightness() < 128 ? window.darker(120) : QColor(Qt::white));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Light and dark schemes of the common desktops, and the plainest of each.
inline void AddPaletteRows()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light grey, as Fusion") << DesktopPalette(QColor(0xef, 0xef, 0xef), Qt::black, QColor(0x30, 0x8c, 0xc6));
    QTest::newRow("white") << DesktopPalette(Qt::white, QColor(0x24, 0x24, 0x24), QColor(0x35, 0x84, 0xe4));
    QTest::newRow("dark grey") << DesktopPalette(QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x2a, 0x82, 0xda));
    QTest::newRow("dark slate") << DesktopPalette(QColor(0x31, 0x36, 0x3b), QColor(0xef, 0xf0, 0xf1), QColor(0x3d, 0xae, 0xe9));
    QTest::newRow("near black") << DesktopPalette(QColor(0x1e, 0x1e, 0x1e), QColor(0xde, 0xde, 0xde), QColor(0x1c, 0x71, 0xd8));
}

// The application's palette for as long as it lives, then the one before.
class PaletteInUse {
public:
    explicit PaletteInUse(const QPalette& palette) : before_(QApplication::palette()) { Use(palette); }
    ~PaletteInUse() { Use(before_); }
    void Use(const QPalette& palette)
    {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }

private:
    QPalette before_;
};

// Each text of a window that reads at less than 4.5:1 on what is behind it: its
// parent's background, or its own where it paints one.
inline QStringList UnreadableTexts(QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    QStringList problems;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        label->ensurePolished();
        const QPalette::ColorGroup group = label->isEnabled() ? QPalette::Active : QPalette::Disabled;
        const bool ownBackground = label->autoFillBackground() || label->testAttribute(Qt::WA_StyledBackground);
        const QWidget* behind = ownBackground || !label->parentWidget() ? label : label->parentWidget();
        const QColor text = label->palette().color(group, label->foregroundRole());
        const QColor background = behind->palette().color(group, behind->backgroundRole());
        const double contrast = labels::ContrastRatio(text, background);
        if (contrast < labels::kLeastTextContrast) {
            problems << QStringLiteral("%1 '%2': %3 on %4, %5:1")
                            .arg(label->objectName(), label->text().left(30), text.name(), background.name())
                            .arg(contrast, 0, 'f', 2);
        }
    }
    return problems;
}

}  // namespace dorvane::testing
