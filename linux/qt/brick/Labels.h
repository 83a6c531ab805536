#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QTimer>

// What the Brick window's views share in showing a brick's state in labels.
namespace dorvane::labels {

// Lit up in its own colours, whatever the palette: black on amber reads at 13:1.
inline const QString kFlashStyle = QStringLiteral("background: #ffd54a; color: #000000;");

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

// A stick's reading, 0 to 65535, in the user's digits, not grouped as an amount is.
inline QString ReadingText(std::uint32_t reading)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(reading);
}

// Makes room for the widest of the texts a label shows, in the font its
// styles give it, so that a new text never moves or resizes anything.
// `font`: the label's, or the one it is about to take from its parent.
inline void ReserveWidth(QLabel* label, const QStringList& texts, bool bold, QFont font)
{
    font.setBold(bold);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const QMargins margins = label->contentsMargins();
    // A pixel each way for rounding: a style sheet's bold may come out a pixel wider.
    constexpr int kRounding = 2;
    label->setMinimumWidth(widest + kRounding + margins.left() + margins.right() + 2 * label->margin());
}

inline void ReserveWidth(QLabel* label, const QStringList& texts, bool bold = false)
{
    ReserveWidth(label, texts, bold, label->font());
}

// One line that asks for the room of the widest text it is to show, takes no
// less than a least width, and cuts a longer text in its middle to the width
// it has (a device's or file's start and end say most), the whole text its
// tooltip then. A new text moves or resizes nothing.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& name, QWidget* parent) : QLabel(parent)
    {
        Named(this, name);
        setTextFormat(Qt::PlainText);
    }

    // The widest of `texts` in its font, and a least width below that.
    void Reserve(const QStringList& texts, int least)
    {
        ReserveWidth(this, texts);
        wanted_ = minimumWidth();
        setMinimumWidth(std::min(wanted_, least));
        updateGeometry();
    }

    void SetText(const QString& text, const QString& tip = {})
    {
        full_ = text;
        tip_ = tip;
        Elide();
    }
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override { return {std::max(wanted_, minimumWidth()), QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    void Elide()
    {
        const int width = contentsRect().width();
        const QFontMetrics metrics = fontMetrics();
        const QString shown =
            metrics.horizontalAdvance(full_) <= width ? full_ : metrics.elidedText(full_, Qt::ElideMiddle, width);
        if (text() != shown)
            setText(shown);
        setToolTip(shown == full_ ? tip_ : full_);
    }

    QString full_;
    QString tip_;
    int wanted_ = 0;
};

// A label that lights up for a moment each time it shows a new command, even
// the same text again: the last button, in either brick's panel.
class FlashLabel : public QLabel {
public:
    // How long it stays lit; the one number for every panel.
    static constexpr int kFlashMs = 800;

    explicit FlashLabel(const QString& name, QWidget* parent) : QLabel(parent), flash_(new QTimer(this))
    {
        Named(this, name);
        setTextFormat(Qt::PlainText);
        setMargin(2);
        flash_->setSingleShot(true);
        flash_->setInterval(kFlashMs);
        connect(flash_, &QTimer::timeout, this, [this] { setStyleSheet({}); });
    }

    void Flash(const QString& text)
    {
        setText(text);
        setStyleSheet(kFlashStyle);
        flash_->start();
    }

private:
    QTimer* flash_;
};

}  // namespace dorvane::labels
