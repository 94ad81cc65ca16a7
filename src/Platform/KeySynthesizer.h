#pragma once

// Key presses made on the user's behalf, delivered to the focused window. The system
// implementation sends them with XTest by key code, with exactly the modifiers named: modifiers
// the user still holds (a dictation shortcut, say) are let go first, so a paste is never read as
// another shortcut, and pressed again afterwards, so that the held shortcut stays held for the
// desktop and its applications; a key that produces nothing goes with them each time, so that no
// application takes them for a lone tap. Tavro's own watch on the keyboard takes none of these
// keys for the user's.
class KeySynthesizer
{
public:
    enum class Key {
        paste, // Ctrl+V
        terminalPaste, // Ctrl+Shift+V
        primaryPaste, // Shift+Insert: how xterm and rxvt paste, from the PRIMARY selection
        returnKey, // Return
    };

    virtual ~KeySynthesizer() = default;

    // False when the key events could not be made or sent (no display, no XTEST, the key is
    // not on the keyboard map).
    virtual bool send(Key key) = 0;

    static KeySynthesizer &system();
};
