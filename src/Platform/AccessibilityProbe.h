#pragma once

// What Accessibility permission means here. The global shortcut and the paste need the X
// server's XTEST and XInput 2 extensions; the fallback that writes into a text field needs the
// desktop's accessibility bus (AT-SPI) to be switched on.
class AccessibilityProbe
{
public:
    virtual ~AccessibilityProbe() = default;

    // Whether the process can watch and send input: an X display with XTEST and XInput 2.
    virtual bool isTrusted() = 0;
    // In place of the system prompt: switches the AT-SPI bus on through its D-Bus status, then
    // answers as isTrusted().
    virtual bool requestTrust() = 0;

    static AccessibilityProbe &system();
};
