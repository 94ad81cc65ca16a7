/*
 * Blends the overlay's background colour from a base and an accent by one animated weight, which a
 * style steers through setBackground() and the view reads as it paints. It also lists a row's
 * items and tells whether a delivered result went out untranslated.
 */
#include "Features/Overlay/HUDContent.h"

#include "App/AppState.h"
#include "Utilities/Color.h"

#include <QBoxLayout>

namespace {
constexpr int stateChangeMs = 180;
}

HUDContent::HUDContent(QWidget *parent)
    : QWidget(parent)
    , m_tone(0, this)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor HUDContent::backgroundColor() const
{
    return Color::mix(m_base, m_accent, std::clamp<qreal>(m_tone.value(), 0, 1));
}

void HUDContent::setBackground(const QColor &base, const QColor &accent, bool accented)
{
    // An invalid base means no colours were set yet: the first call takes its tone at once instead
    // of easing.
    const bool first = !m_base.isValid();
    m_base = base;
    m_accent = accent;
    if (first)
        m_tone.jumpTo(accented ? 1 : 0);
    else
        m_tone.animateTo(accented ? 1 : 0, stateChangeMs);
}

QStringList HUDContent::itemNames(const QBoxLayout *row)
{
    QStringList names;
    if (!row)
        return names;
    // Fixed spacing and nested layouts add no name.
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem *item = row->itemAt(i);
        if (QWidget *widget = item->widget())
            names << widget->objectName();
        else if (item->spacerItem() && item->expandingDirections())
            names << u"space"_qs;
    }
    return names;
}

bool HUDContent::wentOutUntranslated(const AppState &state)
{
    const auto summary = state.lastInsertion();
    return state.dictationState().is(DictationState::Kind::inserted) && summary && summary->untranslated;
}
