#include "Platform/AccessibleText.h"

#include "Foundation/Logger.h"
#include "Platform/Linux/LinuxBackends.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>

#include <atspi/atspi.h>

namespace {

// --- This process: Qt's own accessibility interfaces ----------------------------------------

class OwnElement final : public AccessibleElement
{
public:
    explicit OwnElement(QObject *object)
        : m_object(object)
    { }

    bool isTextSettable() override
    {
        QAccessibleInterface *element = interface();
        return element && element->editableTextInterface() && element->textInterface() && !element->state().readOnly;
    }

    bool isPasswordField() override
    {
        QAccessibleInterface *element = interface();
        return element && element->state().passwordEdit;
    }

    std::optional<QString> text() override
    {
        QAccessibleTextInterface *text = textInterface();
        if (!text)
            return std::nullopt;
        return text->text(0, text->characterCount());
    }

    std::optional<TextRange> selectedRange() override
    {
        QAccessibleTextInterface *text = textInterface();
        if (!text)
            return std::nullopt;
        if (text->selectionCount() > 0) {
            int start = 0, end = 0;
            text->selection(0, &start, &end);
            return TextRange { std::min(start, end), std::abs(end - start) };
        }
        return TextRange { text->cursorPosition(), 0 };
    }

    bool setText(const QString &value) override
    {
        QAccessibleInterface *element = interface();
        if (!element || !element->editableTextInterface() || !element->textInterface())
            return false;
        element->editableTextInterface()->replaceText(0, element->textInterface()->characterCount(), value);
        return true;
    }

    bool setCaretOffset(qsizetype offset) override
    {
        QAccessibleTextInterface *text = textInterface();
        if (!text)
            return false;
        text->setCursorPosition(int(offset));
        return true;
    }

private:
    QAccessibleInterface *interface() const
    {
        return m_object ? QAccessible::queryAccessibleInterface(m_object.data()) : nullptr;
    }
    QAccessibleTextInterface *textInterface() const
    {
        QAccessibleInterface *element = interface();
        return element ? element->textInterface() : nullptr;
    }

    QPointer<QObject> m_object;
};

// --- Other processes: AT-SPI ------------------------------------------------------------------

struct Unref
{
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// Holds the error of one AT-SPI call.
class CallError
{
public:
    CallError() = default;
    CallError(const CallError &) = delete;
    CallError &operator=(const CallError &) = delete;
    ~CallError()
    {
        if (m_error)
            g_error_free(m_error);
    }
    GError **out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    GError *m_error = nullptr;
};

// AT-SPI counts text in characters (code points); QString in UTF-16 units.
qsizetype utf16Offset(const QString &text, gint characters)
{
    qsizetype offset = 0;
    for (gint i = 0; i < characters && offset < text.size(); ++i)
        offset += (text[offset].isHighSurrogate() && offset + 1 < text.size()) ? 2 : 1;
    return offset;
}

gint characterOffset(const QString &text, qsizetype utf16)
{
    gint characters = 0;
    for (qsizetype offset = 0; offset < utf16 && offset < text.size(); ++characters)
        offset += (text[offset].isHighSurrogate() && offset + 1 < text.size()) ? 2 : 1;
    return characters;
}

bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    std::unique_ptr<AtspiStateSet, Unref> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

class AtspiElement final : public AccessibleElement
{
public:
    explicit AtspiElement(Accessible object)
        : m_object(std::move(object))
    { }

    bool isTextSettable() override
    {
        std::unique_ptr<AtspiEditableText, Unref> editable(atspi_accessible_get_editable_text_iface(m_object.get()));
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_object.get()));
        return editable && text && hasState(m_object.get(), ATSPI_STATE_EDITABLE)
            && !hasState(m_object.get(), ATSPI_STATE_READ_ONLY) && !hasState(m_object.get(), ATSPI_STATE_DEFUNCT);
    }

    bool isPasswordField() override
    {
        CallError error;
        return atspi_accessible_get_role(m_object.get(), error.out()) == ATSPI_ROLE_PASSWORD_TEXT && !error;
    }

    std::optional<QString> text() override
    {
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_object.get()));
        if (!text)
            return std::nullopt;
        CallError countError;
        const gint count = atspi_text_get_character_count(text.get(), countError.out());
        if (countError)
            return std::nullopt;
        CallError error;
        gchar *utf8 = atspi_text_get_text(text.get(), 0, count, error.out());
        if (error || !utf8) {
            g_free(utf8);
            return std::nullopt;
        }
        QString value = QString::fromUtf8(utf8);
        g_free(utf8);
        return value;
    }

    std::optional<TextRange> selectedRange() override
    {
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_object.get()));
        const std::optional<QString> value = this->text();
        if (!text || !value)
            return std::nullopt;
        CallError countError;
        const gint selections = atspi_text_get_n_selections(text.get(), countError.out());
        if (!countError && selections > 0) {
            CallError error;
            AtspiRange *range = atspi_text_get_selection(text.get(), 0, error.out());
            if (!error && range) {
                const qsizetype start = utf16Offset(*value, std::min(range->start_offset, range->end_offset));
                const qsizetype end = utf16Offset(*value, std::max(range->start_offset, range->end_offset));
                g_free(range);
                return TextRange { start, end - start };
            }
            g_free(range);
        }
        CallError caretError;
        const gint caret = atspi_text_get_caret_offset(text.get(), caretError.out());
        if (caretError || caret < 0)
            return std::nullopt;
        return TextRange { utf16Offset(*value, caret), 0 };
    }

    bool setText(const QString &value) override
    {
        std::unique_ptr<AtspiEditableText, Unref> editable(atspi_accessible_get_editable_text_iface(m_object.get()));
        if (!editable)
            return false;
        // The whole text is set rather than a piece inserted: toolkits disagree on whether the
        // length of an insertion counts bytes or UTF-16 units.
        CallError error;
        const gboolean done
            = atspi_editable_text_set_text_contents(editable.get(), value.toUtf8().constData(), error.out());
        return done && !error;
    }

    bool setCaretOffset(qsizetype offset) override
    {
        std::unique_ptr<AtspiText, Unref> text(atspi_accessible_get_text_iface(m_object.get()));
        const std::optional<QString> value = this->text();
        if (!text || !value)
            return false;
        CallError error;
        const gboolean done = atspi_text_set_caret_offset(text.get(), characterOffset(*value, offset), error.out());
        return done && !error;
    }

private:
    Accessible m_object;
};

// Bounds the walk through a large application that offers no search of its own.
constexpr int kMaximumVisited = 4000;
constexpr int kMaximumDepth = 64;
// Bounds the whole search for the focused element, which runs on the main thread at a press: each
// step is a round trip to the application, and one starved of the processor answers each late, so
// a walk of a few hundred steps could hold the main thread for a minute. Past the budget the
// element is not known, as for an application without accessibility.
constexpr int kSearchBudgetMs = 1000;
// How long one call about a found element may wait for its application.
constexpr int kCallTimeoutMs = 1000;
constexpr const char *searchGivenUpLog
    = "The focused element was not found within a second: the application in front answers too slowly";

// The time left to one search for the focused element. Each call may wait only for what is left,
// so that an application that answers nothing (stopped, or held in a debugger) costs the search
// its budget once, not a timeout for each of its calls. libatspi is not thread-safe, and the
// element found is used on the main thread: the search stays there, bounded call by call.
class SearchBudget
{
public:
    SearchBudget()
        : m_deadline(kSearchBudgetMs)
    { }

    // Whether time is left for one more call; when it is, that call may wait for what is left.
    bool allowsCall() const
    {
        const qint64 left = m_deadline.remainingTime();
        if (left <= 0)
            return false;
        // libatspi would otherwise wait up to its start-up time for an application it met lately.
        atspi_set_timeout(int(left), 0);
        return true;
    }

    bool isSpent() const { return m_deadline.hasExpired(); }

private:
    QDeadlineTimer m_deadline;
};

Accessible child(AtspiAccessible *parent, gint index, const SearchBudget &budget)
{
    if (!budget.allowsCall())
        return {};
    CallError error;
    Accessible result(atspi_accessible_get_child_at_index(parent, index, error.out()));
    return error ? Accessible() : std::move(result);
}

gint childCount(AtspiAccessible *parent, const SearchBudget &budget)
{
    if (!budget.allowsCall())
        return 0;
    CallError error;
    const gint count = atspi_accessible_get_child_count(parent, error.out());
    return error ? 0 : count;
}

bool hasState(AtspiAccessible *object, AtspiStateType state, const SearchBudget &budget)
{
    return budget.allowsCall() && hasState(object, state);
}

// The focused element below `root` through the Collection interface, when the toolkit has it.
std::optional<Accessible> searchFocused(AtspiAccessible *root, const SearchBudget &budget)
{
    if (!budget.allowsCall())
        return std::nullopt;
    std::unique_ptr<AtspiCollection, Unref> collection(atspi_accessible_get_collection_iface(root));
    if (!collection || !budget.allowsCall())
        return std::nullopt;
    GArray *wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    std::unique_ptr<AtspiStateSet, Unref> states(atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    std::unique_ptr<AtspiMatchRule, Unref> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ANY, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    CallError error;
    GArray *matches = atspi_collection_get_matches(
        collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    if (error || !matches) {
        if (matches)
            g_array_free(matches, TRUE);
        return std::nullopt;
    }
    Accessible found;
    for (guint i = 0; i < matches->len; ++i) {
        auto *match = g_array_index(matches, AtspiAccessible *, i);
        if (!found && match)
            found.reset(match);
        else if (match)
            g_object_unref(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

Accessible walkFocused(AtspiAccessible *node, int depth, int &visited, const SearchBudget &budget)
{
    if (++visited > kMaximumVisited || depth > kMaximumDepth || budget.isSpent())
        return {};
    const gint count = childCount(node, budget);
    for (gint i = 0; i < count && visited <= kMaximumVisited && !budget.isSpent(); ++i) {
        Accessible next = child(node, i, budget);
        if (!next)
            continue;
        if (hasState(next.get(), ATSPI_STATE_FOCUSED, budget))
            return next;
        if (!hasState(next.get(), ATSPI_STATE_SHOWING, budget))
            continue;
        if (Accessible found = walkFocused(next.get(), depth + 1, visited, budget))
            return found;
    }
    return {};
}

Accessible focusedIn(AtspiAccessible *window, const SearchBudget &budget)
{
    // A top-level widget (a lone password field, say) is the window and the focused element at
    // once: the window itself comes first, then what lies inside it.
    if (hasState(window, ATSPI_STATE_FOCUSED, budget))
        return Accessible(static_cast<AtspiAccessible *>(g_object_ref(window)));
    if (std::optional<Accessible> found = searchFocused(window, budget))
        return std::move(*found);
    int visited = 0;
    return walkFocused(window, 0, visited, budget);
}

// The focused element of one application: inside its active window, else inside any window.
Accessible focusedInApplication(AtspiAccessible *application, const SearchBudget &budget)
{
    atspi_accessible_clear_cache(application);
    std::vector<Accessible> windows;
    const gint count = childCount(application, budget);
    for (gint i = 0; i < count && !budget.isSpent(); ++i) {
        if (Accessible window = child(application, i, budget))
            windows.push_back(std::move(window));
    }
    std::stable_partition(windows.begin(), windows.end(),
        [&](const Accessible &w) { return hasState(w.get(), ATSPI_STATE_ACTIVE, budget); });
    for (const Accessible &window : windows) {
        if (budget.isSpent())
            break;
        if (Accessible found = focusedIn(window.get(), budget))
            return found;
    }
    return {};
}

bool hasActiveWindow(AtspiAccessible *application, const SearchBudget &budget)
{
    const gint count = childCount(application, budget);
    for (gint i = 0; i < count && !budget.isSpent(); ++i) {
        if (Accessible window = child(application, i, budget);
            window && hasState(window.get(), ATSPI_STATE_ACTIVE, budget))
            return true;
    }
    return false;
}

class SystemAccessibleText final : public AccessibleText
{
public:
    std::shared_ptr<AccessibleElement> focusedElement(const std::optional<RunningApplication> &application) override
    {
        const qint64 ownProcess = QCoreApplication::applicationPid();
        if (application && application->processId == ownProcess) {
            QObject *focus = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                ? QGuiApplication::focusObject()
                : nullptr;
            return focus ? std::make_shared<OwnElement>(focus) : nullptr;
        }
        if (!initialise())
            return nullptr;
        // The calls about the element found wait for its application as long as any other.
        const auto restoreTimeout = qScopeGuard([] { atspi_set_timeout(kCallTimeoutMs, 0); });
        const SearchBudget budget;
        Accessible desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        const gint count = childCount(desktop.get(), budget);
        for (gint i = 0; i < count && !budget.isSpent(); ++i) {
            Accessible candidate = child(desktop.get(), i, budget);
            if (!candidate)
                continue;
            CallError error;
            const qint64 process = atspi_accessible_get_process_id(candidate.get(), error.out());
            if (error || process == ownProcess)
                continue;
            const bool matches = application && application->processId != 0 ? process == application->processId
                                                                            : hasActiveWindow(candidate.get(), budget);
            if (!matches)
                continue;
            if (Accessible focused = focusedInApplication(candidate.get(), budget))
                return std::make_shared<AtspiElement>(std::move(focused));
        }
        if (budget.isSpent())
            qCWarning(Logger::insertion, "%s", searchGivenUpLog);
        return nullptr;
    }

private:
    static bool initialise()
    {
        static const bool ready = [] {
            atspi_init();
            // Calls run on the main thread: an application that does not answer may hold it up
            // for one second per call, not for the D-Bus default of 25, and no longer while it is
            // new to us.
            atspi_set_timeout(kCallTimeoutMs, 0);
            return atspi_get_a11y_bus() != nullptr;
        }();
        return ready;
    }
};

} // namespace

std::unique_ptr<AccessibleText> LinuxBackends::atspiAccessibleText()
{
    return std::make_unique<SystemAccessibleText>();
}
