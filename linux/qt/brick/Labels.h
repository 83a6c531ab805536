#pragma once

#include <algorithm>
#include <cstddef>

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>

// What the Brick window's views share in showing a brick's state in labels.
namespace dorvane::labels {

inline const QString kRunningStyle = QStringLiteral("color: #1d7a34; font-weight: bold;");
inline const QString kOffStyle = QStringLiteral("color: #6e6e6e;");
inline const QString kFlashStyle = QStringLiteral("background: #ffd54a;");

inline QLabel* Named(QLabel* label, const QString& name)
{
    label->setObjectName(name);
    return label;
}

// "A" for output 0.
inline QString OutputName(std::size_t output)
{
    return QString(QChar(u'A' + static_cast<char16_t>(output)));
}

// Makes room for the widest of the texts a label shows, in the font its
// styles give it, so that a new text never moves or resizes anything.
inline void ReserveWidth(QLabel* label, const QStringList& texts, bool bold = false)
{
    QFont font = label->font();
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const QMargins margins = label->contentsMargins();
    label->setMinimumWidth(widest + margins.left() + margins.right() + 2 * label->margin());
}

}  // namespace dorvane::labels
