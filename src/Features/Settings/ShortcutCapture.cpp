/*
 * Turns a stream of key, modifier and mouse events into one shortcut, which is saved on release
 * rather than on press. A press leaves a candidate in m_pending or a message in m_problem; letting
 * go of the key, the button or the last modifier then saves through finish(), which also ends the
 * capture. The gesture fields span one hold of the modifiers: the union of those held, and whether
 * an ordinary key joined in.
 */
#include "Features/Settings/ShortcutCapture.h"

#include "Foundation/PlatformTexts.h"

#include <utility>

namespace Texts = PlatformTexts::Shortcuts;

namespace {

// A key code is 16 bits and 2000 marks a modifier set, so a button number has to stay below 1000.
constexpr int kButtonLimit = 1000;
constexpr int kRightButton = 1;

const QString &rightClickProblem()
{
    static const QString &text = *new QString(u"Right click can't be used. Try the middle or a side button."_qs);
    return text;
}

} // namespace

void ShortcutCapture::start()
{
    m_capturing = true;
    m_pending.reset();
    m_problem.reset();
    m_gestureBits = 0;
    m_gestureHadKey = false;
}

ShortcutCapture::Outcome ShortcutCapture::finish(Outcome outcome)
{
    m_capturing = false;
    m_pending.reset();
    m_problem.reset();
    m_gestureBits = 0;
    m_gestureHadKey = false;
    return outcome;
}

ShortcutCapture::Outcome ShortcutCapture::save(const KeyCombo &combo)
{
    // The combo can be a reference into m_pending, so Outcome takes its copy here, before finish()
    // resets m_pending.
    return finish({ Outcome::save, combo });
}

ShortcutCapture::Outcome ShortcutCapture::escape()
{
    if (!m_capturing)
        return {};
    return finish({ Outcome::stop, {} });
}

void ShortcutCapture::refuse(const QString &problem)
{
    m_pending.reset();
    m_problem = problem;
}

bool ShortcutCapture::pendingIsKeyboardShortcut() const
{
    return m_pending && m_pending->kind().kindCase == KeyCombo::Kind::key;
}

ShortcutCapture::Outcome ShortcutCapture::keyDown(quint16 keyCode, quint32 flags)
{
    if (!m_capturing)
        return {};
    if (keyCode == escapeKeyCode)
        return escape();
    // Set for a refused key too, so that letting go of the modifiers afterwards does not save them
    // as a shortcut of their own.
    m_gestureHadKey = true;
    const KeyCombo combo { keyCode, flags & KeyCombo::genericModifierMask };
    if (combo.isValidTrigger()) {
        m_pending = combo;
        m_problem.reset();
        return {};
    }
    // A wrong key pressed while a key shortcut is pending does not replace it.
    if (pendingIsKeyboardShortcut())
        return {};
    refuse(combo.needsFn() ? KeyCombo::fnUnavailableReason() : Texts::recorderNeedsModifier.toString());
    return {};
}

ShortcutCapture::Outcome ShortcutCapture::keyUp(quint16 keyCode)
{
    // The flags were stored at the press, so the modifiers may be let go first: with Ctrl+K
    // pending, Ctrl up and then K up still saves Ctrl+K.
    if (!m_capturing || !pendingIsKeyboardShortcut() || m_pending->keyCode != keyCode)
        return {};
    return save(*m_pending);
}

ShortcutCapture::Outcome ShortcutCapture::modifiersChanged(quint64 heldBits)
{
    if (!m_capturing)
        return {};
    const quint64 held = heldBits & KeyCombo::allModifierBits();
    if (held != 0) {
        // The capture is every modifier key held at any moment of the gesture.
        m_gestureBits |= held;
        if (m_gestureHadKey)
            return {};
        if (const auto combo = KeyCombo::forHeldModifiers(m_gestureBits)) {
            if (combo->needsFn()) {
                refuse(KeyCombo::fnUnavailableReason());
            } else {
                // Only a preview: isValidTrigger() is asked once the last modifier is up, so a set
                // shown here can still be refused.
                m_pending = *combo;
                m_problem.reset();
            }
        }
        return {};
    }
    // Both fields are cleared before any return, so the next hold starts afresh. Two modifiers let
    // go one after the other still count as a pair, because the bits were only ever added.
    const quint64 bits = std::exchange(m_gestureBits, 0);
    const bool hadKey = std::exchange(m_gestureHadKey, false);
    if (hadKey || bits == 0)
        return {};
    const auto combo = KeyCombo::forHeldModifiers(bits);
    if (combo && combo->isValidTrigger())
        return save(*combo);
    refuse(combo && combo->needsFn() ? KeyCombo::fnUnavailableReason() : Texts::recorderLeftSideAlone.toString());
    return {};
}

ShortcutCapture::Outcome ShortcutCapture::mouseDown(int button, quint32 flags)
{
    if (!m_capturing || button < 0 || button >= kButtonLimit)
        return {};
    if (button == kRightButton) {
        // The preview stays: the user may still let go of what they hold.
        m_problem = rightClickProblem();
        return {};
    }
    const KeyCombo combo { quint16(KeyCombo::firstMouseButtonKeyCode + button), flags & KeyCombo::genericModifierMask };
    // Unlike in keyDown(), a combination that is no valid trigger changes nothing here: preview
    // and message stay.
    if (combo.isValidTrigger()) {
        m_pending = combo;
        m_problem.reset();
    }
    return {};
}

ShortcutCapture::Outcome ShortcutCapture::mouseUp(int button)
{
    if (!m_capturing || button <= kRightButton || button >= kButtonLimit)
        return {};
    if (!m_pending || m_pending->kind().kindCase != KeyCombo::Kind::mouseButton)
        return {};
    return save(*m_pending);
}
