// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the modal dialogs of a window test: each step waits for the dialog with its object
// name to be the active modal widget and then acts on it, in order. Qt Widgets only.
#pragma once

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Runs an action on each modal dialog as it comes up, in order: the next step waits until the
// active modal widget carries its object name.
class ModalDriver : public QObject
{
  public:
    using Action = std::function<void(QWidget *)>;

    ModalDriver()
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
    }
    void Expect(const char *object_name, Action action)
    {
        steps_.push_back({object_name, std::move(action)});
        timer_.start();
    }
    void Stop()
    {
        timer_.stop();
        steps_.clear();
    }
    bool Done() const
    {
        return steps_.empty();
    }
    std::vector<std::string> seen; // the object names handled so far

  private:
    void Poll()
    {
        if (steps_.empty())
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() ||
            modal->objectName() != QLatin1String(steps_.front().name))
            return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        seen.push_back(step.name);
        // The action runs from the event loop, not from this timer's slot: an action that opens
        // a nested dialog must let the timer fire again inside that dialog's loop, and Qt never
        // fires a timer whose slot is still running.
        QPointer<QWidget> target(modal);
        QMetaObject::invokeMethod(
            this,
            [action = std::move(step.action), target]() {
                if (target)
                    action(target);
            },
            Qt::QueuedConnection);
    }

    struct Step
    {
        const char *name;
        Action action;
    };
    std::deque<Step> steps_;
    QTimer timer_;
};
