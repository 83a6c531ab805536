/*
 * Gives screen readers a spoken form of captioned labels and of the on-screen stick. NameByCaption
 * and ExposeStick register Factory with Qt, which calls it when a widget's interface is first
 * wanted and keeps the result; the stick's interface then makes one child per axis on demand. No
 * reading is stored here: caption, label text and stick position are fetched from the widget at
 * each query. StickMoved therefore has to run after the field holds its new position, since it
 * announces whatever it finds there.
 */
#include "linux/qt/brick/Accessible.h"

#include <array>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>

#include "core/MixStick.h"
#include "linux/qt/brick/Labels.h"
#include "linux/qt/brick/StickPad.h"

namespace dorvane::accessible {

namespace {

constexpr char kCaptionProperty[] = "dorvaneCaption";
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;

// Strips markup so that tags are not read out: with AutoText, "<b>7</b>" gives "7", while a label
// set to PlainText shows those tags and so keeps them here.
QString PlainText(const QLabel& label)
{
    const QString text = label.text();
    if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

// A label named by its caption and its text. Qt tells a screen reader of each
// new text of a label without a name of its own, and it then asks again.
class ValueLabel : public QAccessibleWidget {
public:
    explicit ValueLabel(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        const auto* label = static_cast<const QLabel*>(widget());
        // A text cut short to fit is heard whole.
        const auto* elided = dynamic_cast<const labels::ElidedLabel*>(label);
        // Line breaks and runs of spaces become single spaces, so a text of blanks alone counts as
        // empty below and the caption is heard without a dangling colon.
        const QString shown = (elided ? elided->fullText() : PlainText(*label)).simplified();
        switch (kind) {
        case QAccessible::Name: {
            // Both strings go into one arg call, which fills the places in a single pass; a "%2"
            // inside the caption would otherwise be replaced by the value.
            const QString caption = label->property(kCaptionProperty).toString();
            if (shown.isEmpty())
                return caption;
            //: A value as a screen reader hears it. %1: what the value is ("Link"); %2: the value ("closed").
            return QCoreApplication::translate("dorvane::accessible", "%1: %2").arg(caption, shown);
        }
        case QAccessible::Value:
            return shown;
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

// How the stick drives where it stands, by the zones the mixer sees.
QString DrivingText(StickField::Position position)
{
    // Rows: forward, level, back; columns: left, centre, right.
    const std::array<std::array<QString, 3>, 3> texts{{
        {StickField::tr("forward, left"), StickField::tr("forward"), StickField::tr("forward, right")},
        {StickField::tr("spinning left"), StickField::tr("centre"), StickField::tr("spinning right")},
        {StickField::tr("back, left"), StickField::tr("back"), StickField::tr("back, right")},
    }};
    // The zones serve directly as indices, so ClassifyAxis has to yield 0, 1 or 2, counted from
    // left and from forward. The row is y: a level stick held left reads texts[1][0], "spinning
    // left".
    const auto x = static_cast<std::size_t>(ClassifyAxis(static_cast<std::int32_t>(position.x)));
    const auto y = static_cast<std::size_t>(ClassifyAxis(static_cast<std::int32_t>(position.y)));
    //: The on-screen stick as a screen reader hears it. %1: how it drives ("forward"); %2, %3: its reading.
    return StickField::tr("%1: X %2, Y %3")
        .arg(texts[y][x], labels::ReadingText(position.x), labels::ReadingText(position.y));
}

// One axis of the stick, a read-only value: the stick moves by the mouse and
// the keys only.
class StickAxis : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    // Any axis other than kAxisX is treated as Y throughout this class.
    StickAxis(StickField* field, int axis) : field_(field), axis_(axis) {}

    bool isValid() const override { return field_; }
    // An axis is no QObject, so Qt cannot find its interface by object; the parent registers it
    // and keeps its id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return field_ ? field_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(field_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return axis_ == kAxisX ? StickField::tr("Stick X") : StickField::tr("Stick Y");
        case QAccessible::Description:
            // The ends pass through the same ReadingText as the value, so both are heard in one
            // notation.
            return (axis_ == kAxisX ? StickField::tr("%1 is full left, %2 full right")
                                    : StickField::tr("%1 is full forward, %2 full back"))
                .arg(labels::ReadingText(0), labels::ReadingText(65535));
        case QAccessible::Value:
            return labels::ReadingText(static_cast<std::uint32_t>(Value()));
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    // In screen coordinates, as Qt expects; an empty rectangle once the field is gone.
    QRect rect() const override
    {
        return field_ ? QRect(field_->mapToGlobal(QPoint(0, 0)), field_->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !field_ || !field_->isVisible();
        return state;
    }
    // The cast matters: the value interface is the second base, so a plain "this" turned into
    // void* would point at the wrong part of the object. StickMoved reaches currentValue through
    // here.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    QVariant currentValue() const override { return Value(); }
    // Requests to set a value are dropped, in keeping with the readOnly state.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 65535; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int Value() const
    {
        if (!field_)
            return 0;
        const StickField::Position position = field_->position();
        return static_cast<int>(axis_ == kAxisX ? position.x : position.y);
    }

    // Clears itself when the field is destroyed; a reader may still hold the axis then, so each
    // use tests it first.
    QPointer<StickField> field_;
    int axis_;
};

// The stick as a canvas with two slider children, X at index 0 and Y at index 1. Its own value is
// the driving text, its name the one ExposeStick sets.
class StickFieldAccessible : public QAccessibleWidget {
public:
    explicit StickFieldAccessible(StickField* field) : QAccessibleWidget(field, QAccessible::Canvas) {}

    // Registered axes belong to Qt's cache and would stay there after the field's interface; id 0
    // marks an axis nobody asked for.
    ~StickFieldAccessible() override
    {
        for (QAccessible::Id id : axes_) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return static_cast<int>(axes_.size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Made on the first request and found by its id afterwards, so a reader gets the same
        // object each time and indexOfChild can compare pointers.
        QAccessible::Id& id = axes_[static_cast<std::size_t>(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new StickAxis(static_cast<StickField*>(widget()), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (std::size_t index = 0; index < axes_.size(); ++index) {
            if (axes_[index] && QAccessible::accessibleInterface(axes_[index]) == child)
                return static_cast<int>(index);
        }
        return -1;
    }
    // Both axes cover the whole field.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return DrivingText(static_cast<const StickField*>(widget())->position());
        return QAccessibleWidget::text(kind);
    }

private:
    // Mutable because the const child() fills it in; its size is also the child count.
    mutable std::array<QAccessible::Id, 2> axes_{};
};

// Qt asks with the object's class name, then with those of its base classes, so "QLabel" also
// arrives for derived labels. Null leaves the object to Qt's own interfaces.
QAccessibleInterface* Factory(const QString& key, QObject* object)
{
    if (key == QLatin1String("QLabel") && object->property(kCaptionProperty).isValid())
        return new ValueLabel(static_cast<QLabel*>(object));
    // The field has no meta-object of its own.
    if (key == QLatin1String("QWidget")) {
        if (auto* field = dynamic_cast<StickField*>(object))
            return new StickFieldAccessible(field);
    }
    return nullptr;
}

void InstallFactory()
{
    // The initialiser of a function's static runs once, so both entry points may call this for
    // every widget.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void NameByCaption(QLabel* label, const QString& caption)
{
    // The factory and the property come before the query below: a label without an interface then
    // gets a ValueLabel at once, and nothing needs deleting.
    InstallFactory();
    label->setProperty(kCaptionProperty, caption);
    // A text set before may have brought a screen reader an interface of Qt's
    // own, kept for the label: the next one it asks for is this kind.
    QAccessibleInterface* before = QAccessible::queryAccessibleInterface(label);
    // An existing ValueLabel stays, as it reads the caption afresh each time; a second call just
    // changes the caption.
    if (before && !dynamic_cast<ValueLabel*>(before))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

void ExposeStick(StickField* field)
{
    // Goes before the name is set, because Qt announces a new name and may ask for the field's
    // interface right then, keeping the one it gets.
    InstallFactory();
    field->setAccessibleName(StickField::tr("Stick"));
}

void StickMoved(StickField* field)
{
    // Without a listening client, no interfaces are built and no texts composed for each movement.
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(field);
    if (!interface)
        return;
    for (int axis : {kAxisX, kAxisY}) {
        if (QAccessibleInterface* child = interface->child(axis)) {
            // The event is built from the interface, as an axis has no object to name as its
            // source.
            QAccessibleValueChangeEvent event(child, child->valueInterface()->currentValue());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAccessibleValueChangeEvent changed(field, interface->text(QAccessible::Value));
    QAccessible::updateAccessibility(&changed);
}

}  // namespace dorvane::accessible
