#include "linux/qt/Reporter.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include "core/BoxPlacement.h"
#include "core/HandlerBoundary.h"
#include "core/LinkCare.h"
#include "core/PollTick.h"
#include "core/WindowTable.h"

namespace dorvane {

namespace {

ScreenRect Rect(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

// Moves the box, once it is up and its frame known, clear of `clearOf`.
class BoxPlacer : public QObject {
public:
    BoxPlacer(QMessageBox& box, QWidget* over, QWidget* clearOf) : QObject(&box), over_(over), clearOf_(clearOf)
    {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this, box = static_cast<QWidget*>(watched)] { Place(*box); });
        return false;
    }

private:
    void Place(QWidget& box)
    {
        if (!over_ || !clearOf_ || !clearOf_->isVisible() || !box.screen())
            return;
        const QRect frame = box.frameGeometry();
        const ScreenRect placed = PlaceBox(frame.width(), frame.height(), Rect(over_->frameGeometry()),
                                           Rect(clearOf_->frameGeometry()), Rect(box.screen()->availableGeometry()));
        box.move(box.pos() + QPoint(placed.left, placed.top) - frame.topLeft());
    }

    QPointer<QWidget> over_;
    QPointer<QWidget> clearOf_;
};

// Application modal either way; a parent only places the box over itself.
void ExecBox(QMessageBox& box)
{
    // A short text would make a box too narrow for its title beside the window
    // manager's buttons.
    QFont bold = box.font();
    bold.setBold(true);
    constexpr int kTitleBarButtons = 140;
    const int titleWidth = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(titleWidth + kTitleBarButtons, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // A box during a long search asks for a click, not for patience.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace

void MessageBoxReporter::ShowBox(QMessageBox& box) const
{
    box.setWindowModality(Qt::ApplicationModal);
    // Where both windows are the program's one window, there is nothing to keep clear of.
    if (Parent() && clearOf_ && clearOf_->window() != Parent())
        new BoxPlacer(box, Parent(), clearOf_->window());
    ExecBox(box);
}

void MessageBoxReporter::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kFormCaption), text, QMessageBox::Ok, Parent());
    ShowBox(box);
}

void MessageBoxReporter::ShowCareReport(const QString& text, const std::function<std::optional<std::string>()>& now)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kFormCaption), text, QMessageBox::Ok, Parent());
    // Asked as often as the care runs behind the box.
    QTimer truth;
    truth.setInterval(LinkCare::kCareEvery);
    QObject::connect(&truth, &QTimer::timeout, &box, [&box, &now] {
        const std::optional<std::string> says = now();
        if (!says)
            box.done(QMessageBox::Ok);
        else if (QString::fromStdString(*says) != box.text())
            box.setText(QString::fromStdString(*says));
    });
    truth.start();
    ShowBox(box);
}

void MessageBoxReporter::ShowJoystickMissing()
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kFormCaption), QString::fromLatin1(kJoystickMissingText),
                    QMessageBox::Ok, Parent());
    ShowBox(box);
}

CloseChoice MessageBoxReporter::AskCloseAnyway(const QString& text)
{
    // The vehicle may still be moving: a warning, though the box asks.
    const QString question =
        tr("Keep the program open to stop the vehicle as soon as the board answers again, or close it anyway.");
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kFormCaption), QStringLiteral("%1\n\n%2").arg(text, question),
                    QMessageBox::NoButton, Parent());
    QPushButton* keepOpen = box.addButton(tr("Keep Open"), QMessageBox::AcceptRole);
    QPushButton* closeAnyway = box.addButton(tr("Close Anyway"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keepOpen);
    box.setEscapeButton(keepOpen);
    ShowBox(box);
    return box.clickedButton() == closeAnyway ? CloseChoice::CloseAnyway : CloseChoice::KeepOpen;
}

}  // namespace dorvane
