#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace X11Events {

// The request for a selection's data that a native event filter of the toolkit was handed, or
// null for any other event.
inline const xcb_selection_request_event_t *selectionRequest(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t")
        return nullptr;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return nullptr;
    return static_cast<const xcb_selection_request_event_t *>(message);
}

} // namespace X11Events
