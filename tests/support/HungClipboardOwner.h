#pragma once

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

// Takes the CLIPBOARD selection (or another one, CLIPBOARD_MANAGER for a clipboard manager that
// hangs) over an X connection of its own and never reads its events, so every request to its
// owner goes unanswered, as from an application that hangs. The selection is let go when it goes.
class HungClipboardOwner
{
public:
    HungClipboardOwner()
        : m_connection(xcb_connect(nullptr, nullptr))
    { }
    ~HungClipboardOwner() { xcb_disconnect(m_connection); }
    HungClipboardOwner(const HungClipboardOwner &) = delete;
    HungClipboardOwner &operator=(const HungClipboardOwner &) = delete;

    // False when the selection could not be taken.
    bool take(const char *name = "CLIPBOARD")
    {
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!screen || !atom)
            return false;
        const xcb_atom_t selection = atom->atom;
        std::free(atom);
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(m_connection, window, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t *owner
            = xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
        const bool taken = owner && owner->owner == window;
        std::free(owner);
        return taken;
    }

private:
    xcb_connection_t *m_connection;
};
