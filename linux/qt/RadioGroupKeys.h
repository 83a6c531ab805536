#pragma once

#include <QObject>

class QButtonGroup;

namespace dorvane {

// The arrow keys on a group's radio buttons move the check to the next button in
// the group's order, or the previous one, and wrap round at the ends, as the
// Windows dialog manager does; the newly checked button runs its handler. Qt's own
// arrow keys go by geometry and stop at the ends. Installs itself on the buttons
// the group holds now and is owned by the group.
class RadioGroupKeys : public QObject {
public:
    explicit RadioGroupKeys(QButtonGroup* group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QButtonGroup* group_;
};

}  // namespace dorvane
