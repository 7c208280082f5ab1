// SPDX-License-Identifier: GPL-3.0-or-later
// NotificationSound: the new-mail sound of the freedesktop sound theme (message-new-email),
// played through libcanberra, for notification servers that play no sound of their own.
#pragma once

#include <QString>

struct ca_context;

class NotificationSound
{
  public:
    NotificationSound() = default;
    ~NotificationSound();
    NotificationSound(const NotificationSound &) = delete;
    NotificationSound &operator=(const NotificationSound &) = delete;

    // Asks the sound system to play the sound and returns at once. False, with *error saying
    // why, when it was refused (no sound device, no theme, no context).
    bool Play(QString *error);

  private:
    ca_context *Context = nullptr;
};
