// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/notification_sound.h"

#include <canberra.h>

// Plays the sound through a single libcanberra context, which the first Play creates, later calls
// reuse and the destructor releases.
NotificationSound::~NotificationSound()
{
    if (Context != nullptr)
        ca_context_destroy(Context);
}

bool NotificationSound::Play(QString *error)
{
    int result = CA_SUCCESS;
    if (Context == nullptr) {
        result = ca_context_create(&Context);
        if (result == CA_SUCCESS)
            result =
                ca_context_change_props(Context, CA_PROP_APPLICATION_NAME, "Varnok Email Checker",
                                        CA_PROP_APPLICATION_ID, VARNOK_APP_ID, nullptr);
        // A context that refused its properties is dropped and the pointer cleared, so the next
        // Play tries anew and the destructor does not destroy it twice.
        if (result != CA_SUCCESS && Context != nullptr) {
            ca_context_destroy(Context);
            Context = nullptr;
        }
    }
    if (result == CA_SUCCESS)
        result = ca_context_play(Context, 0, CA_PROP_EVENT_ID, "message-new-email",
                                 CA_PROP_EVENT_DESCRIPTION, "New mail", nullptr);
    if (result != CA_SUCCESS) {
        *error = QString::fromUtf8(ca_strerror(result));
        return false;
    }
    return true;
}
