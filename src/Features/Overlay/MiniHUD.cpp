/*
 * Shows the dictation as one row of widgets made from the application state. rebuild() discards
 * the old row, builds the one for the current state and notes the state and lock it stands for;
 * refresh() compares with that note and rebuilds only on a difference. Audio levels take a shorter
 * path, straight into the bars of the standing row. The outer layout's hint gives the size asked
 * for, while the shape and corner radius follow the size actually given.
 */
#include "Features/Overlay/MiniHUD.h"

#include "App/AppState.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContinuousCorners.h"
#include "Utilities/OverlayText.h"
#include "Utilities/WaveBars.h"

#include <QHBoxLayout>

namespace {
constexpr int levelsShown = 14;
constexpr qreal messageWidth = 260;

BrandLabel *rowLabel(const QString &name, const QString &text, QFont::Weight weight, qreal size,
    const std::optional<QColor> &color = std::nullopt)
{
    // Made without a parent: adding it to the row's layout gives it one, and it is then deleted
    // with the row.
    auto *label = new BrandLabel(text, size, weight, 0, color);
    label->setObjectName(name);
    return label;
}
} // namespace

MiniHUD::MiniHUD(AppState &state, QWidget *parent)
    : HUDContent(parent)
    , m_state(state)
    , m_outer(new QHBoxLayout(this))
{
    m_outer->setContentsMargins(14, 9, 14, 9);
    m_outer->setSizeConstraint(QLayout::SetNoConstraint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Brand::white);
    setPalette(palette);
    setBackground(Brand::ink, Brand::forest, state.dictationState().is(DictationState::Kind::inserted));

    connect(&state, &AppState::dictationStateChanged, this, &MiniHUD::rebuild);
    connect(&state, &AppState::translationTargetChanged, this, &MiniHUD::rebuild);
    // The summary can change while the result is already up; rows other than the inserted one do
    // not show it and are left alone.
    connect(&state, &AppState::lastInsertionChanged, this, [this] {
        if (m_shown.is(DictationState::Kind::inserted))
            rebuild();
    });
    // The bars are null outside the listening row. A change of levels also serves to check the
    // shortcut's lock, which no connection here announces.
    connect(&state, &AppState::audioLevelsChanged, this, [this] {
        if (m_bars)
            m_bars->setLevels(shownLevels(m_state.audioLevels()));
        refresh();
    });
    rebuild();
}

QList<double> MiniHUD::shownLevels(const QList<double> &levels)
{
    // Keeps the tail of the list: of 20 levels, mid(6) returns the last 14.
    return levels.size() > levelsShown ? levels.mid(levels.size() - levelsShown) : levels;
}

QString MiniHUD::chipText(const AppState &state)
{
    return u"→ "_qs + rawValue(state.translationTarget()).toUpper();
}

QString MiniHUD::writingText(const AppState &state)
{
    const TranslationTarget target = state.translationTarget();
    return target == TranslationTarget::off ? tr("Writing") : tr("Writing in %1").arg(displayName(target));
}

QString MiniHUD::resultText(const AppState &state)
{
    const auto summary = state.lastInsertion();
    return summary && summary->copiedOnly ? tr("Copied") : tr("Inserted");
}

OverlayText *MiniHUD::messageText(const QString &text, int maxLines)
{
    m_message = new OverlayText(kfont(12, BrandFont::semibold, 0), 0, maxLines, messageWidth);
    m_message->setObjectName(u"message"_qs);
    m_message->setText(text);
    return m_message;
}

void MiniHUD::rebuild()
{
    const DictationState dictation = m_state.dictationState();
    m_shown = dictation;
    m_locked = m_state.hotkeyManager().isLocked();
    // Words that went out untranslated are no success: the capsule keeps its plain colour.
    setBackground(
        Brand::ink, Brand::forest, dictation.is(DictationState::Kind::inserted) && !wentOutUntranslated(m_state));
    if (m_row) {
        // Possibly inside one of its own widgets' events: let it go once they return.
        m_outer->removeWidget(m_row);
        m_row->hide();
        // Detached at once, so that a search of this widget's children, such as the view's for the
        // recording dot, no longer finds the old row while it awaits deletion.
        m_row->setParent(nullptr);
        m_row->deleteLater();
    }
    // These point into the old row; once cleared, a later change of levels cannot reach bars about
    // to be deleted.
    m_items = nullptr;
    m_bars = nullptr;
    m_message = nullptr;
    m_text.clear();
    if (dictation.is(DictationState::Kind::idle)) {
        updateGeometry();
        update();
        return;
    }

    m_row = new QWidget(this);
    m_items = new QHBoxLayout(m_row);
    m_items->setContentsMargins(0, 0, 0, 0);
    auto add = [this](QWidget *item) { m_items->addWidget(item, 0, Qt::AlignVCenter); };
    switch (dictation.kind()) {
    case DictationState::Kind::idle:
        break;
    case DictationState::Kind::listening: {
        m_items->setSpacing(9);
        auto *dot = new PulseDot(10, Brand::orange);
        dot->setObjectName(u"recordingDot"_qs);
        add(dot);
        m_bars = new WaveBars(shownLevels(m_state.audioLevels()), Brand::orange, 24, 3, 2.5);
        m_bars->setObjectName(u"levelBars"_qs);
        add(m_bars);
        if (m_locked) {
            auto *lock = new SymbolBadge(u"lock.fill"_qs, 9, Brand::dim);
            lock->setObjectName(u"lockGlyph"_qs);
            add(lock);
        }
        if (m_state.translationTarget() != TranslationTarget::off) {
            m_text = chipText(m_state);
            add(rowLabel(u"translationChip"_qs, m_text, BrandFont::heavy, 11, Brand::peach));
        }
        break;
    }
    case DictationState::Kind::processing: {
        m_items->setSpacing(9);
        auto *dots = new ThinkingDots(Brand::peach);
        dots->setObjectName(u"thinkingDots"_qs);
        add(dots);
        m_text = writingText(m_state);
        add(rowLabel(u"writing"_qs, m_text, BrandFont::bold, 12));
        break;
    }
    case DictationState::Kind::inserted: {
        m_items->setSpacing(7);
        const auto summary = m_state.lastInsertion();
        if (wentOutUntranslated(m_state)) {
            // The words went out untranslated: the warning mark and the reason, whole, in place of
            // the one word.
            m_items->setSpacing(8);
            auto *glyph = new SymbolBadge(u"exclamationmark.circle.fill"_qs, 13, Brand::orange);
            glyph->setObjectName(u"warningGlyph"_qs);
            add(glyph);
            // wentOutUntranslated() is true only when the summary and its reason both exist, so
            // both can be dereferenced.
            m_text = *summary->untranslated;
            add(messageText(m_text, 0));
            break;
        }
        auto *check = new SymbolBadge(u"checkmark"_qs, 11, Brand::white);
        check->setObjectName(u"checkGlyph"_qs);
        add(check);
        m_text = resultText(m_state);
        add(rowLabel(u"result"_qs, m_text, BrandFont::bold, 12));
        break;
    }
    case DictationState::Kind::error: {
        m_items->setSpacing(8);
        auto *glyph = new SymbolBadge(u"exclamationmark.circle.fill"_qs, 13, Brand::orange);
        glyph->setObjectName(u"errorGlyph"_qs);
        add(glyph);
        m_text = dictation.message();
        // An error is held to two lines, unlike the untranslated reason above.
        add(messageText(m_text, 2));
        break;
    }
    }
    m_outer->addWidget(m_row);
    m_row->show();
    // The view has no layout of its own, so while visible it is posted a layout request, on which
    // it gives the content its new size.
    updateGeometry();
    update();
}

void MiniHUD::refresh()
{
    // The panel's periodic refit also ends up here, so an unchanged row must be left standing. The
    // lock counts only while listening, since no other row shows it.
    if (m_shown != m_state.dictationState()
        || (m_shown.is(DictationState::Kind::listening) && m_state.hotkeyManager().isLocked() != m_locked))
        rebuild();
}

QSize MiniHUD::fittingSize() const
{
    if (!m_row)
        return QSize(0, 0);
    // Includes the outer margins: a row of 60 by 16 asks for 88 by 34.
    return m_outer->sizeHint();
}

QPainterPath MiniHUD::backgroundShape() const
{
    if (!m_row)
        return {};
    return ContinuousCorners::capsule(QRectF(rect()));
}

qreal MiniHUD::cornerRadius() const
{
    // Half the height makes the ends fully round: 17 for a height of 34.
    return height() / 2.0;
}

QStringList MiniHUD::itemNames() const
{
    return HUDContent::itemNames(m_items);
}

QString MiniHUD::text() const
{
    return m_text;
}
