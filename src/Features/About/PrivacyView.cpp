/*
 * Builds the privacy page from the program's present state: sign-in, settings, configured
 * services, memory and stored sessions. currentFacts() gathers these into a PrivacyFacts value,
 * whose methods choose the wording, and rebuild() deletes the old widgets and lays out new tiles
 * from it. It runs at construction, when the sign-in state changes, when the model context saves
 * and when the program shows the page. Nothing is updated in place, so a pointer to one of the
 * page's widgets holds until the next rebuild and no longer.
 */
#include "Features/About/PrivacyView.h"

#include "App/AppRouter.h"
#include "Features/About/LegalLinks.h"
#include "Features/Overlay/OverlayPieces.h"
#include "Foundation/PlatformTexts.h"
#include "Foundation/UserDefaults.h"
#include "Models/DictationSession.h"
#include "Models/LocalizedNumber.h"
#include "Models/ModelContext.h"
#include "Models/StoreError.h"
#include "Platform/MemoryFootprint.h"
#include "Services/Auth/AuthClient.h"
#include "Services/LLMCompositionService.h"
#include "Services/Telemetry/CrashReporting.h"
#include "Services/Transcription/SpeechTranscriptionService.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FigureLabel.h"
#include "Utilities/FlushLayout.h"
#include "Utilities/FocusChain.h"
#include "Utilities/PillButton.h"
#include "Utilities/ScrollBars.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Tile.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QColor factInk = QColor::fromRgb(62, 36, 112); // #3E2470

// A setting that was never stored counts as off, so the page does not report a choice the user has
// not made.
bool setting(const UserDefaults &defaults, const QString &key)
{
    return defaults.boolValue(key).value_or(false);
}

// The layout is a QVBoxLayout, and callers cast layout() back to that type to add stretches, so
// another kind of layout here would break those casts.
QWidget *column(QWidget *parent, int spacing)
{
    auto *widget = new QWidget(parent);
    FlushLayout::make<QVBoxLayout>(widget, spacing);
    return widget;
}

// The row belongs to the page's layout and goes with it at the next rebuild; callers fill it but
// do not delete it.
QHBoxLayout *tileRow(QVBoxLayout *page)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    page->addLayout(row);
    return row;
}

Tile *tile(const QColor &bg, const QColor &fg, qreal padding, QWidget *content, QWidget *parent)
{
    auto *made = new Tile(bg, fg, padding, std::nullopt, content, parent);
    made->setContentFills(true);
    return made;
}

Tile *factTile(const QString &icon, const QColor &iconColor, const QString &text, const QColor &bg, const QColor &fg,
    QWidget *parent)
{
    QWidget *content = column(nullptr, 14);
    content->layout()->addWidget(new SymbolBadge(icon, 22, iconColor, std::nullopt, 0, content));
    content->layout()->addWidget(BrandLabel::wrapping(text, 19, BrandFont::heavy, -0.02, std::nullopt, content));
    // Tiles in a row share one height. The stretch takes the spare height of a tile with less
    // text, so its badge and words stay at the top.
    static_cast<QVBoxLayout *>(content->layout())->addStretch(1);
    return tile(bg, fg, 22, content, parent);
}

Tile *detailTile(const PrivacyFacts::Detail &detail, QWidget *parent)
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *badge = new RoundedBox(Brand::paper, 11, 0, 0, content);
    badge->setFixedSize(36, 36);
    badge->layout()->addWidget(new SymbolBadge(detail.icon, 15, Brand::ink, std::nullopt, 0, badge));
    badge->layout()->setAlignment(Qt::AlignCenter);
    // Aligned to the top so that the badge stays beside the title however many lines the text
    // takes.
    row->addWidget(badge, 0, Qt::AlignTop);
    QWidget *words = column(content, 6);
    words->layout()->addWidget(new BrandLabel(detail.title, 16, BrandFont::heavy, -0.02, std::nullopt, words));
    words->layout()->addWidget(BrandLabel::wrapping(detail.text, 13, BrandFont::regular, 0, Brand::muted, words));
    static_cast<QVBoxLayout *>(words->layout())->addStretch(1);
    // The words take the width the fixed badge leaves, which is what the wrapped text breaks to.
    row->addWidget(words, 1);
    return tile(Brand::white, Brand::ink, 22, content, parent);
}

Tile *headlineTile(const PrivacyFacts &facts, QWidget *parent)
{
    const PrivacyFacts::Headline headline = facts.headline();
    auto *content = new QWidget;
    auto *layers = new QGridLayout(content);
    layers->setContentsMargins(0, 0, 0, 0);
    if (headline.showsMascot) {
        auto *mascot = new TavryImage(TavryImage::Style::face, content);
        mascot->setFixedSize(150, 150);
        // Shares cell 0, 0 of the grid with the text added below, so the two overlap instead of
        // sitting side by side. The text widget is created later and therefore lies above the
        // mascot.
        layers->addWidget(mascot, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    }
    QWidget *text = column(content, 0);
    auto *stack = static_cast<QVBoxLayout *>(text->layout());
    stack->addWidget(new SymbolBadge(headline.symbol, 34, headline.symbolColor, std::nullopt, 0, text));
    // Holds the symbol at the top and pushes the title and subtitle to the bottom of the tile.
    stack->addStretch(1);
    auto *title = BrandLabel::wrapping(headline.title, 40, BrandFont::heavy, -0.04, std::nullopt, text);
    // Limits the length of the lines however wide the tile grows; the subtitle has the same limit.
    title->setMaximumWidth(430);
    stack->addWidget(title);
    stack->addSpacing(10);
    auto *subtitle = BrandLabel::wrapping(headline.subtitle, 14, BrandFont::regular, 0, std::nullopt, text);
    subtitle->setMaximumWidth(430);
    // palette() gives a copy for this purpose: changing it has no effect on the label until it is
    // set back. The subtitle gets its slightly faded white this way, as it was made without a
    // colour of its own.
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, Brand::withOpacity(Brand::white, 0.9));
    subtitle->setPalette(palette);
    stack->addWidget(subtitle);
    layers->addWidget(text, 0, 0);
    auto *made = new Tile(headline.background, Brand::white, 26,
        TileRing { 240, 36, 0.1, Qt::AlignTop | Qt::AlignRight, 50 }, content, parent);
    made->setContentFills(true);
    return made;
}

Tile *memoryTile(const PrivacyFacts &facts, QWidget *parent)
{
    QWidget *content = column(nullptr, 4);
    auto *stack = static_cast<QVBoxLayout *>(content->layout());
    stack->addWidget(new BrandLabel(
        PlatformTexts::Privacy::memoryCaption.toString(), 13, BrandFont::semibold, 0, Brand::dim, content));
    stack->addStretch(1);
    auto *memory = new FigureLabel(kfont(56, BrandFont::heavy, -0.05), kfont(20, BrandFont::heavy, 0), content);
    memory->setFigure(LocalizedNumber::plain(facts.memoryMiB), u" MB"_qs);
    stack->addWidget(memory);
    stack->addWidget(new BrandLabel(u"Memory in use"_qs, 12, BrandFont::regular, 0, Brand::dim, content));
    stack->addSpacing(8);
    auto *sessions = new FigureLabel(kfont(40, BrandFont::heavy, -0.05), kfont(16, BrandFont::heavy, 0), content);
    sessions->setFigure(LocalizedNumber::plain(facts.sessions), u" sessions"_qs);
    QPalette palette = sessions->palette();
    palette.setColor(QPalette::WindowText, Brand::peach);
    sessions->setPalette(palette);
    stack->addWidget(sessions);
    stack->addWidget(
        new BrandLabel(PlatformTexts::Privacy::keptHere.toString(), 12, BrandFont::regular, 0, Brand::dim, content));
    auto *made = tile(Brand::ink, Brand::white, 22, content, parent);
    // The headline tile beside it has the stretch, so when the window widens this one stays at 260
    // and the headline takes the rest.
    made->setFixedWidth(260);
    return made;
}

} // namespace

PrivacyFacts::Headline PrivacyFacts::headline() const
{
    // The order decides: cloud transcription comes before the on-device wording, and the last
    // return is for neither of the two. The cloud headline is the one without the mascot and on
    // orange, so the state in which audio may leave the computer looks different from the others.
    if (cloudTranscription)
        return { u"cloud.fill"_qs, Brand::white, u"Cloud accuracy is on."_qs,
            PlatformTexts::Privacy::cloudOnSubtitle.toString(), Brand::orange, false };
    // The subtitle speaks of signing in just where there is an account service to sign in to.
    if (onDevice)
        return { u"checkmark.shield.fill"_qs, Brand::mintSoft, PlatformTexts::Privacy::onDeviceTitle.toString(),
            accountService
                ? u"Unless you sign in and turn on Cloud accuracy in Settings. You can turn it off any time."_qs
                : PlatformTexts::Privacy::onDeviceOnlySubtitle.toString(),
            Brand::forest, true };
    return { u"checkmark.shield.fill"_qs, Brand::mintSoft, PlatformTexts::Privacy::noRecognizerTitle.toString(),
        PlatformTexts::Privacy::noRecognizerSubtitle.toString(), Brand::forest, true };
}

QString PrivacyFacts::sharingText() const
{
    // Counts kept on this computer, for want of an account service, are not shared.
    const bool counts = sharesCountsOut();
    // Consent alone is not enough: without a configured reporter there is nowhere to send to, so
    // the page does not say that reports are shared.
    const bool crash = sendsCrashReports && crashReporterConfigured;
    // The case with both comes first, since either of the single tests below would also be true
    // and name just one of the two.
    if (counts && crash)
        return u"You chose to share anonymous counts and crash reports. Never your words."_qs;
    if (counts)
        return u"You chose to share anonymous counts. Never your words."_qs;
    if (crash)
        return u"You chose to send crash reports. Never your words."_qs;
    // Reached when neither counts nor crash reports go out. With no account service but crash
    // reports on, the text above is given instead of this one.
    if (!accountService)
        return PlatformTexts::Privacy::countsKeptHere.toString();
    return u"No tracking. Anonymous counts only if you say yes."_qs;
}

QString PrivacyFacts::voicesText() const
{
    // currentFacts() sets this flag only while signed in, so a signed-out user gets the other text
    // whatever the cleanup setting says.
    if (serverRewriting)
        return u"The text you said, your dictionary and the app's name go to Tavro's server and our AI provider to be "
               "tidied, then discarded. Your words are never rewritten. Word for word skips this step. Never audio."_qs;
    return PlatformTexts::Privacy::voicesOff.toString();
}

// The order of the list is the order on the page. There are four entries at the least, one more
// with an account service and one more with a crash reporter, so four to six.
QList<PrivacyFacts::Detail> PrivacyFacts::details() const
{
    QList<Detail> list {
        { u"text.bubble"_qs, u"Voices"_qs, voicesText() },
        { u"globe"_qs, u"Translation"_qs,
            (accountService ? PlatformTexts::Privacy::translation : PlatformTexts::Privacy::translationOnDevice)
                .toString() },
    };
    // A build that names no account service has no server to keep anything, nor to send counts to.
    if (accountService)
        list.append({ u"server.rack"_qs, u"What our server keeps"_qs,
            u"Your email address, and a count of the seconds and words you used. Never your audio, never your "
            "words. Anonymous daily counts too, but only if you opt in (below)."_qs });
    list.append({ u"doc.on.clipboard"_qs, u"The clipboard, briefly"_qs, PlatformTexts::Privacy::clipboard.toString() });
    list.append({ u"chart.bar"_qs, u"Anonymous counts (only if you opt in)"_qs,
        (accountService ? PlatformTexts::Privacy::anonymousCounts : PlatformTexts::Privacy::anonymousCountsKeptHere)
            .toString() });
    // Depends on the reporter being configured and not on the user's consent, so the entry is
    // there to read before deciding.
    if (crashReporterConfigured)
        list.append({ u"ladybug"_qs, u"Crash reports (only if you opt in)"_qs,
            PlatformTexts::Privacy::crashReports.toString() });
    return list;
}

// The router, auth client, model context and defaults are kept as references, so they must outlive
// the view. The sources are moved in and may be left empty.
PrivacyView::PrivacyView(AppRouter &router, AuthClient &auth, ModelContext &context, UserDefaults &defaults,
    QWidget *parent, Sources sources)
    : QWidget(parent)
    , m_router(router)
    , m_auth(auth)
    , m_context(context)
    , m_defaults(defaults)
    , m_sources(std::move(sources))
{
    setObjectName(u"PrivacyView"_qs);
    // A source that was passed in is kept, which lets a caller supply its own readings; an empty
    // one gets the program's real reading. After these three tests currentFacts() can call them
    // without checking, as calling an empty function would throw.
    if (!m_sources.runsOnDevice)
        m_sources.runsOnDevice = &SpeechTranscriptionService::runsOnDevice;
    if (!m_sources.crashReporter)
        m_sources.crashReporter = [] { return CrashReporting::dsn(); };
    if (!m_sources.memoryMiB)
        m_sources.memoryMiB = [] { return MemoryFootprint::mebibytes(); };

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No scroll bar is shown, though the page can still be scrolled.
    ScrollBars::apply(*scroll, Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    m_page = new QWidget;
    scroll->setWidget(m_page);
    // The page draws no background of its own: the window's shows through.
    m_page->setAutoFillBackground(false);

    // The cancel action: Escape anywhere in the window while the page is shown.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &PrivacyView::back);

    connect(&m_auth, &AuthClient::isSignedInChanged, this, &PrivacyView::rebuild);
    // A save can change the number of stored sessions that the memory tile shows.
    connect(&m_context, &ModelContext::didSave, this, &PrivacyView::rebuild);
    // Comes last because it needs m_page and the completed sources.
    rebuild();
}

PrivacyFacts PrivacyView::currentFacts() const
{
    PrivacyFacts facts;
    const bool signedIn = m_auth.isSignedIn();
    // The setting may stay on after signing out, so it counts only together with a signed-in
    // account.
    facts.cloudTranscription = signedIn && setting(m_defaults, u"cloudAccuracyEnabled"_qs);
    // Never true together with cloudTranscription. While that is on, the recognizer is not even
    // asked, because && stops at the first false.
    facts.onDevice = !facts.cloudTranscription && m_sources.runsOnDevice();
    facts.sharesCounts = setting(m_defaults, u"shareAnonymousCounts"_qs);
    facts.sendsCrashReports = setting(m_defaults, u"sendCrashReports"_qs);
    facts.serverRewriting = signedIn && LLMCompositionService::aiCleanupEnabled(m_defaults);
    // Just the presence of a value is kept; the value itself does not go into the facts.
    facts.crashReporterConfigured = m_sources.crashReporter().has_value();
    facts.accountService = m_auth.isConfigured();
    facts.memoryMiB = m_sources.memoryMiB();
    // A store that cannot be read gives 0 sessions, so the failure costs one figure and the rest
    // of the page is still built.
    try {
        facts.sessions = m_context.storedCount<DictationSession>();
    } catch (const StoreError &) {
        facts.sessions = 0;
    }
    return facts;
}

// The steps depend on their order: the focused control's index is taken while the old controls
// still exist, then the widgets go, then their layout, and after that the new page is built. The
// index is -1 when the keyboard is not on this page.
void PrivacyView::rebuild()
{
    m_facts = currentFacts();
    // The page is made anew, the keyboard on the same control of it as before.
    const qsizetype focusedStop = FocusChain::stops(m_page).indexOf(QApplication::focusWidget());
    // The old page's widgets go with their layout's owner.
    const QList<QWidget *> old = m_page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // The direct children are enough, since deleting a widget deletes what is inside it. The loop
    // runs over a list taken beforehand, as each deletion changes the page's own list of children.
    for (QWidget *widget : old)
        delete widget;
    // A widget holds one layout at a time, and Qt refuses a second, so the old one must be gone
    // before the new one is made. On the first run there is none, and deleting null does nothing.
    delete m_page->layout();

    auto *page = new QVBoxLayout(m_page);
    page->setContentsMargins(18, 0, 18, 18);
    page->setSpacing(12);

    auto *header = new QHBoxLayout;
    // Replaces the pointer to the button just deleted, so m_back names the one now on the page.
    m_back = new PillButton(u"Settings"_qs,
        PillButtonStyle { Brand::white, Brand::ink, PillButtonStyle::Size::small, false, true }, m_page);
    m_back->setSymbol(u"chevron.left"_qs);
    // Read apart from the window's "Settings" tab above it.
    m_back->setAccessibleName(u"Back to Settings"_qs);
    connect(m_back, &PillButton::clicked, this, &PrivacyView::back);
    header->addWidget(m_back);
    header->addStretch(1);
    header->addWidget(new LegalLinks(PillButtonStyle::Size::small, m_page));
    page->addLayout(header);

    QHBoxLayout *top = tileRow(page);
    Tile *headline = headlineTile(m_facts, m_page);
    headline->setMinimumHeight(240);
    top->addWidget(headline, 1);
    Tile *memory = memoryTile(m_facts, m_page);
    memory->setMinimumHeight(240);
    top->addWidget(memory);

    QHBoxLayout *facts = tileRow(page);
    facts->addWidget(
        factTile(u"camera.fill"_qs, Brand::orange, u"No screenshots, ever."_qs, Brand::white, Brand::ink, m_page), 1);
    facts->addWidget(factTile(u"macwindow"_qs, Brand::navy, u"Only your app's name. Never window titles."_qs,
                         Brand::white, Brand::ink, m_page),
        1);
    // The text depends on the facts, unlike the two fixed tiles before it, so it can change from
    // one rebuild to the next.
    facts->addWidget(factTile(u"chart.line.downtrend.xyaxis"_qs, Brand::violetInk, m_facts.sharingText(),
                         Brand::violetSoft, factInk, m_page),
        1);

    const QList<PrivacyFacts::Detail> details = m_facts.details();
    // Puts the details in pairs. With five, the rows hold 0 and 1, then 2 and 3, then 4 alone,
    // which takes the full width because nothing shares its row.
    for (qsizetype i = 0; i < details.size(); i += 2) {
        QHBoxLayout *row = tileRow(page);
        row->addWidget(detailTile(details[i], m_page), 1);
        if (i + 1 < details.size())
            row->addWidget(detailTile(details[i + 1], m_page), 1);
    }
    page->addStretch(1);
    // Without this test, a rebuild that happens while the user is typing elsewhere would pull the
    // keyboard to this page.
    if (focusedStop >= 0) {
        // Once the layout has shown the new controls.
        QMetaObject::invokeMethod(
            m_page,
            [page = m_page, focusedStop] {
                // Looked up when the call runs, not before, so it finds the current controls even
                // if the page was rebuilt again in between. The new page may have fewer stops than
                // the old one, hence the test of the index.
                const QList<QWidget *> stops = FocusChain::stops(page);
                if (focusedStop < stops.size())
                    stops.at(focusedStop)->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

// Uses the facts of the last rebuild and does not gather new ones, so the titles match the tiles
// on the page.
QStringList PrivacyView::detailTitles() const
{
    QStringList titles;
    for (const PrivacyFacts::Detail &detail : m_facts.details())
        titles.append(detail.title);
    return titles;
}

// Collects from labels at any depth, in the order of the widget tree, which need not be the order
// on the screen. Text drawn by widgets that are not a QLabel is left out.
QStringList PrivacyView::texts() const
{
    QStringList all;
    for (const QLabel *label : m_page->findChildren<QLabel *>())
        all.append(label->text());
    return all;
}

void PrivacyView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window is restored, and
    // do not rebuild. When the program shows the page it is built again, which picks up settings
    // changed since and a new memory reading.
    if (!event->spontaneous())
        rebuild();
}

// Serves both the button and Escape. It changes the router's state and does not hide or delete the
// view itself.
void PrivacyView::back()
{
    m_router.setShowPrivacy(false);
}
