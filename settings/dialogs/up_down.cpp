// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/up_down.h"

#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

// Stacks two arrow buttons and keeps an integer position that they step through a range. Both
// arrows lead to Step, which changes the position and then emits Click, while SetPosition and
// SetRange change it silently. The position is kept within minimum and maximum throughout.
UpDownControl::UpDownControl(QWidget *parent)
    : QWidget(parent), up_arrow(new QToolButton(this)), down_arrow(new QToolButton(this))
{
    up_arrow->setObjectName("UpArrow");
    down_arrow->setObjectName("DownArrow");
    up_arrow->setArrowType(Qt::UpArrow);
    down_arrow->setArrowType(Qt::DownArrow);
    for (QToolButton *arrow : {up_arrow, down_arrow}) {
        // Held down, an arrow keeps stepping, like the arrows of a spin box.
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_arrow, &QToolButton::clicked, this, [this] { Step(UpDownButton::Up); });
    connect(down_arrow, &QToolButton::clicked, this, [this] { Step(UpDownButton::Down); });
}

int UpDownControl::Position() const
{
    return position;
}

void UpDownControl::SetPosition(int new_position)
{
    position = std::clamp(new_position, minimum, maximum);
}

void UpDownControl::SetRange(int new_minimum, int new_maximum)
{
    minimum = new_minimum;
    maximum = std::max(new_minimum, new_maximum);
    // Setting the same position again pulls it into the new range: 80 becomes 50 when the range
    // shrinks to 0 to 50.
    SetPosition(position);
}

int UpDownControl::Minimum() const
{
    return minimum;
}

int UpDownControl::Maximum() const
{
    return maximum;
}

void UpDownControl::Step(UpDownButton button)
{
    // Compared before adding, so a range near the int limits cannot overflow.
    if (button == UpDownButton::Up) {
        // A step that would pass the limit is refused whole, not shortened, and emits nothing.
        // With maximum 100 and increment 1, 99 moves to 100 and 100 stays.
        if (position > maximum - increment)
            return;
        position += increment;
    } else {
        if (position < minimum + increment)
            return;
        position -= increment;
    }
    emit Click(button);
}

void UpDownControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The upper arrow takes the odd pixel.
    const int width = event->size().width();
    const int height = event->size().height();
    // A height of 21 gives 11 pixels above and 10 below.
    const int upper = (height + 1) / 2;
    up_arrow->setGeometry(0, 0, width, upper);
    down_arrow->setGeometry(0, upper, width, height - upper);
}
