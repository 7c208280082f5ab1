// SPDX-License-Identifier: GPL-3.0-or-later
// UpDownControl: a pair of arrow buttons that keeps its own position, not attached to any edit
// box. A click moves the position by the increment within minimum .. maximum (no wrap-around)
// and is reported through Click only when the position actually moved.
#pragma once

#include <QWidget>

class QToolButton;

enum class UpDownButton { Up, Down };

class UpDownControl : public QWidget
{
    Q_OBJECT

  public:
    // The range and step a new control starts with.
    static constexpr int DEFAULT_MINIMUM = 0;
    static constexpr int DEFAULT_MAXIMUM = 100;
    static constexpr int DEFAULT_INCREMENT = 1;

    explicit UpDownControl(QWidget *parent = nullptr);

    [[nodiscard]] int Position() const;
    // Sets the position, limited to the range; reports nothing.
    void SetPosition(int position);
    // Sets the range (a maximum below the minimum is raised to it); the position is limited.
    void SetRange(int minimum, int maximum);
    [[nodiscard]] int Minimum() const;
    [[nodiscard]] int Maximum() const;

  signals:
    // The user moved the position with the button given.
    void Click(UpDownButton button);

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void Step(UpDownButton button);

    QToolButton *up_arrow;
    QToolButton *down_arrow;
    int position = DEFAULT_MINIMUM;
    int minimum = DEFAULT_MINIMUM;
    int maximum = DEFAULT_MAXIMUM;
    int increment = DEFAULT_INCREMENT;
};
