/*
 * Turns the state of a dictation into one visible line of icon and text. A static chooser reduces
 * the pipeline state, test result and shortcut registration to one face, a static lookup gives its
 * wording, and setState paints both onto child widgets built once in the constructor. Nothing here
 * listens for changes, so the owner must call setState whenever one of those inputs changes.
 */
#include "Features/Onboarding/DictationStatusLine.h"

#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/Spinner.h"
#include "Utilities/StatusDot.h"
#include "Utilities/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>

// The pipeline outranks the test result, so a running dictation or an error hides an earlier
// success. With testResult "hello", a listening state gives listening, and the return to idle
// gives success again.
DictationStatusLine::Face DictationStatusLine::face(
    Table table, const DictationState &state, const QString &testResult, bool registered)
{
    switch (state.kind()) {
    case DictationState::Kind::listening:
        return Face::listening;
    case DictationState::Kind::processing:
        return Face::writing;
    case DictationState::Kind::error:
        return Face::error;
    case DictationState::Kind::idle:
    case DictationState::Kind::inserted:
        break;
    }
    if (!testResult.isEmpty())
        return Face::success;
    // The prompt's choice ends here, so `registered` has no effect on it.
    if (table == Table::prompt)
        return Face::tryIt;
    return registered ? Face::ready : Face::inactive;
}

QString DictationStatusLine::text(Face face, const QString &errorMessage)
{
    switch (face) {
    case Face::listening:
        return QStringLiteral("Listening");
    case Face::writing:
        return QStringLiteral("Writing…");
    case Face::error:
        return errorMessage;
    case Face::success:
        return QStringLiteral("It works. That's Tavro writing for you.");
    case Face::ready:
        return QStringLiteral("Ready when you are");
    case Face::inactive:
        return QStringLiteral("Shortcut isn't active. Go back a step, or skip and finish later.");
    case Face::tryIt:
        return QStringLiteral("Try it: say a sentence");
    }
    return {};
}

DictationStatusLine::DictationStatusLine(Table table, QWidget *parent)
    : QWidget(parent)
    , m_table(table)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_dot = new StatusDot(8, Brand::orange, this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_spinner = new Spinner(12, Brand::muted, this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_symbol = new QLabel(this);
    m_symbol->setFont(Symbols::font(13));
    Accessibility::hide(m_symbol);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_label = new BrandLabel(QString(), 12, BrandFont::bold, 0, Brand::muted, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Gives the line a face before the owner's first call: setup starts as ready, because
    // registered is passed as true, and prompt as tryIt. The child widgets must all exist by now,
    // since setState uses each of them.
    setState(DictationState::idle(), QString(), true);
}

void DictationStatusLine::setState(const DictationState &state, const QString &testResult, bool registered)
{
    m_face = face(m_table, state, testResult, registered);
    const QString shown = text(m_face, state.message());
    QColor color = Brand::muted;
    QString symbol;
    if (m_face == Face::error) {
        color = Brand::blushInk;
        symbol = QStringLiteral("exclamationmark.circle");
    } else if (m_face == Face::success) {
        color = Brand::forest;
        symbol = QStringLiteral("checkmark.circle.fill");
    }
    // At most one of the three icons is visible. The ready, inactive and tryIt faces show none,
    // which leaves the text alone in the row.
    m_dot->setVisible(m_face == Face::listening);
    m_spinner->setVisible(m_face == Face::writing);
    m_symbol->setVisible(!symbol.isEmpty());
    // A hidden symbol keeps its old glyph and colour; the next error or success face replaces
    // both.
    if (!symbol.isEmpty()) {
        m_symbol->setText(Symbols::glyph(symbol));
        QPalette palette = m_symbol->palette();
        palette.setColor(QPalette::WindowText, color);
        m_symbol->setPalette(palette);
    }
    m_label->setFont(kfont(12, m_face == Face::inactive ? BrandFont::semibold : BrandFont::bold, 0));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color);
    m_label->setPalette(palette);
    m_label->setText(shown);
    m_label->setAccessibleName(shown);
    setAccessibleName(shown);
}

QString DictationStatusLine::text() const
{
    return m_label->text();
}
