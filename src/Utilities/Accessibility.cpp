#include "Utilities/Accessibility.h"

#include "Utilities/SegmentedPill.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QRegularExpression>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace {
constexpr const char *hiddenProperty = "tavroHiddenFromAccessibility";

class HiddenAccessible final : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    { }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

constexpr const char *readAsWindowProperty = "tavroReadAsWindow";

// The application as Qt reads it, with the popup panels that show added to its windows.
class ApplicationAccessible final : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(panels().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleApplication::childCount();
        if (index < own)
            return QAccessibleApplication::child(index);
        const QList<QWidget *> shown = panels();
        return index - own < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index - own)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int own = QAccessibleApplication::indexOfChild(child);
        if (own >= 0 || !child)
            return own;
        const int panel = int(panels().indexOf(qobject_cast<QWidget *>(child->object())));
        return panel < 0 ? -1 : QAccessibleApplication::childCount() + panel;
    }

private:
    // The popup panels on screen now (other windows are the application's already).
    static QList<QWidget *> panels()
    {
        QList<QWidget *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowType() == Qt::Popup && Accessibility::isReadAsWindow(widget))
                shown.append(widget);
        }
        return shown;
    }
};

// Clears its list's current item when the keyboard leaves and puts it back when it returns.
class CurrentItemKeeper final : public QObject
{
public:
    explicit CurrentItemKeeper(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        QItemSelectionModel *selection = m_view->selectionModel();
        if (!selection)
            return false;
        // Before the list's own handling: it then finds the item it left as current.
        if (event->type() == QEvent::FocusIn && !selection->currentIndex().isValid() && m_left.isValid()
            && m_left.model() == m_view->model())
            selection->setCurrentIndex(m_left, QItemSelectionModel::NoUpdate);
        if (event->type() == QEvent::FocusOut && selection->currentIndex().isValid()) {
            m_left = selection->currentIndex();
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        return false;
    }

private:
    QAbstractItemView *m_view;
    QPersistentModelIndex m_left;
};

// A plain container (a page, a screen, a tile's column): while it does not show, it holds
// nothing. Qt reads the items of a list inside a page that does not show as on the screen (at
// made-up places), so a screen reader would walk onto the rows of a list no one sees.
class ContainerAccessible : public QAccessibleWidget
{
public:
    explicit ContainerAccessible(QWidget *widget)
        : QAccessibleWidget(widget)
    { }
    int childCount() const override { return widget()->isVisible() ? QAccessibleWidget::childCount() : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return widget()->isVisible() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return widget()->isVisible() ? QAccessibleWidget::indexOfChild(child) : -1;
    }
};

// A plain container that hands its focus on to a control inside it (a search capsule, a field's
// card, a scroll area's viewport). Qt reports a widget focused when its focus proxy is, which
// would read the container as a second, unnamed focused element beside the control; it is
// focused only when it holds the focus itself.
class FocusForwardingAccessible final : public ContainerAccessible
{
public:
    explicit FocusForwardingAccessible(QWidget *widget)
        : ContainerAccessible(widget)
    { }
    QAccessible::State state() const override
    {
        QAccessible::State s = ContainerAccessible::state();
        s.focused = QApplication::focusWidget() == widget();
        return s;
    }
};

constexpr const char *selectableRoleProperty = "tavroSelectableRole";
constexpr const char *selectedProperty = "tavroSelected";
constexpr const char *selectedWhenCheckedProperty = "tavroSelectedWhenChecked";

// One element with its own name and no children, selected or not.
class SelectableAccessible final : public QAccessibleWidget
{
public:
    SelectableAccessible(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = widget()->property(selectedProperty).toBool();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

constexpr const char *popupWatchedProperty = "tavroPopupWatched";

// Tells assistive technology that a drop-down list's children changed as its list opened or closed.
class PopupWatcher final : public QObject
{
public:
    explicit PopupWatcher(QComboBox *box)
        : QObject(box)
        , m_box(box)
    {
        box->view()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && QAccessible::isActive()) {
            QAccessibleEvent reordered(m_box, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        }
        return false;
    }

private:
    QComboBox *m_box;
};

// A drop-down list named by its label ("Keep history for"), its choice read as its value and as
// the current item of its list. Qt names a list box on Linux by its choice alone, which says what
// is chosen but not what for. Its list is one of its children only while it is open: Qt reports
// the items of a closed list on the screen, where they are not, and a screen reader would walk
// onto them.
class LabelledComboBoxAccessible final : public QAccessibleWidget
{
public:
    explicit LabelledComboBoxAccessible(QComboBox *box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        if (box->view() && !box->view()->property(popupWatchedProperty).toBool()) {
            box->view()->setProperty(popupWatchedProperty, true);
            new PopupWatcher(box);
        }
    }
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
    bool isOpen() const { return box()->view() && box()->view()->isVisible(); }
    int childCount() const override { return isOpen() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && isOpen() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && isOpen() && child->object() == box()->view() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return box()->accessibleName();
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

// Whether all of `widget` lies outside what its ancestors show of it: scrolled out of a scroll
// area's view, or past the edge of its window.
bool outOfView(const QWidget *widget)
{
    QRect shown = widget->rect();
    for (const QWidget *child = widget; !child->isWindow() && child->parentWidget() && !shown.isEmpty();
         child = child->parentWidget())
        shown = shown.translated(child->pos()) & child->parentWidget()->rect();
    return shown.isEmpty();
}

constexpr const char *coverProperty = "tavroCover";

// Whether a modal window that shows (a sheet of its own over `window`, or a dialog of the whole
// application) keeps the user out of `window`.
bool blockedByModalWindow(const QWidget *window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [window](const QWidget *modal) {
        if (modal == window || !modal->isVisible() || modal->windowModality() == Qt::NonModal)
            return false;
        if (modal->windowModality() == Qt::ApplicationModal)
            return true;
        for (const QWidget *owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
            if (owner->window() == window)
                return true;
        }
        return false;
    });
}

// A window as Qt reads it (a main window, or a plain one), except that while a cover shows in it,
// what lies under the topmost one is left out of its children, and while a modal window keeps the
// user out of it, all of them are: a screen reader reads the sheet and what is stacked over it, as
// a user sees them, and cannot wander behind it.
class WindowAccessible final : public QAccessibleWidget
{
public:
    WindowAccessible(QWidget *window, QAccessible::Role role)
        : QAccessibleWidget(window, role)
    { }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // An overlay is never given the keyboard, whatever focus policy it has.
        if (widget()->windowFlags() & Qt::WindowDoesNotAcceptFocus)
            s.focusable = s.focused = s.active = false;
        return s;
    }
    int childCount() const override { return int(reachable().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> children = reachable();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(reachable().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    // The window's children in the order they are stacked, from the topmost cover that shows.
    QList<QAccessibleInterface *> reachable() const
    {
        if (blockedByModalWindow(widget()))
            return {};
        QList<QAccessibleInterface *> children;
        for (int i = 0, count = QAccessibleWidget::childCount(); i < count; ++i) {
            if (QAccessibleInterface *child = QAccessibleWidget::child(i))
                children.append(child);
        }
        for (qsizetype i = children.size() - 1; i >= 0; --i) {
            const auto *widget = qobject_cast<const QWidget *>(children.at(i)->object());
            if (widget && widget->isVisible() && Accessibility::isCover(widget))
                return children.mid(i);
        }
        return children;
    }
};

// Tells assistive technology that what its window holds changed as the cover came or went.
class CoverWatcher final : public QObject
{
public:
    explicit CoverWatcher(QWidget *cover)
        : QObject(cover)
        , m_cover(cover)
    {
        cover->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && QAccessible::isActive()
            && m_cover->parentWidget()) {
            QAccessibleEvent reordered(m_cover->parentWidget(), QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&reordered);
        }
        return false;
    }

private:
    QWidget *m_cover;
};

// A text set on lines of its own (a heading broken where it reads best) is read as the sentence it
// is: each line break is a space.
QString asOneLine(QString text)
{
    static const QRegularExpression &lineBreak = *new QRegularExpression(u"\\s*[\\n\\x{2028}\\x{2029}]\\s*"_qs);
    return text.replace(lineBreak, u" "_qs);
}

// A text (a label, a paragraph drawn by hand): read by its accessible name, else by what it
// says; and, where it has scrolled out of view, reported as not on screen, as a screen reader's
// review of the screen expects.
class TextAccessible final : public QAccessibleWidget
{
public:
    TextAccessible(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    { }
    QString text(QAccessible::Text t) const override
    {
        auto *label = qobject_cast<QLabel *>(widget());
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!label || !widget()->accessibleName().isEmpty())
            return asOneLine(QAccessibleWidget::text(t));
        QString shown = label->text();
        if (label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        }
        return asOneLine(shown);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (!s.invisible && outOfView(widget()))
            s.offscreen = true;
        return s;
    }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override
    {
        QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> found = QAccessibleWidget::relations(match);
        auto *label = qobject_cast<QLabel *>(widget());
        if (label && label->buddy() && (match & QAccessible::Label))
            found.append({ QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Label });
        return found;
    }
};

// A symbol drawn from the symbol font: characters of the private use areas, which mean nothing
// read aloud.
bool isSymbolGlyph(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) != QChar::Other_PrivateUse)
            return false;
    }
    return true;
}

// What a window of the application's own (a plain widget made a window) is to assistive
// technology: a dialog when it is one, else a window with a frame. Qt reads such a window as a
// filler, an element of no kind inside another, so a screen reader heard no window open. The
// overlays (the dictation's, the celebration's) are windows too, that never take the keyboard:
// they say they cannot be focused. (Qt's bridge has no window without a frame to offer.)
QAccessible::Role windowRole(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::Dialog || type == Qt::Sheet ? QAccessible::Dialog : QAccessible::Window;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (object && object == QCoreApplication::instance())
        return new ApplicationAccessible;
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    // A label showing a symbol and named nothing else is decoration.
    if (auto *label = qobject_cast<QLabel *>(widget);
        label && label->accessibleName().isEmpty() && isSymbolGlyph(label->text()))
        return new HiddenAccessible(widget);
    if (const QVariant role = widget->property(selectableRoleProperty); role.isValid())
        return new SelectableAccessible(widget, QAccessible::Role(role.toInt()));
    // Texts drawn by hand: read as labels.
    for (const char *label : { "Wordmark", "Chip", "KeyCap", "OverlayText" }) {
        if (className == QLatin1StringView(label))
            return new TextAccessible(widget, QAccessible::StaticText);
    }
    if (auto *label = qobject_cast<QLabel *>(widget); label && className == QLatin1StringView("QLabel"))
        return new TextAccessible(widget, label->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic);
    if (className == QLatin1StringView("SegmentedPillSegment")) {
        auto *segment = static_cast<SegmentedPillSegment *>(widget);
        return new SelectableButtonAccessible(segment, [segment] { return segment->isSelected(); });
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget);
        button && button->property(selectedWhenCheckedProperty).toBool())
        return new SelectableButtonAccessible(button, [button] { return button->isChecked(); });
    // Asked first for the application's own drop-down lists, before Qt's list box.
    if (auto *box = qobject_cast<QComboBox *>(widget);
        box && className != QLatin1StringView("QComboBox") && !box->accessibleName().isEmpty())
        return new LabelledComboBoxAccessible(box);
    // A window that a sheet may cover, with the role Qt gives it: a main window, or a plain widget
    // (asked for plain QWidget only when no more particular interface was found for the widget's
    // own classes).
    if (widget->isWindow() && className == QLatin1StringView("QMainWindow"))
        return new WindowAccessible(widget, QAccessible::Window);
    if (widget->isWindow() && className == QLatin1StringView("QWidget"))
        return new WindowAccessible(widget, windowRole(widget));
    if (className == QLatin1StringView("QWidget") && widget->focusProxy())
        return new FocusForwardingAccessible(widget);
    if (className == QLatin1StringView("QWidget"))
        return new ContainerAccessible(widget);
    return nullptr;
}
} // namespace

void Accessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        // The application's interface is made once; one made before this is made again, as ours.
        if (QCoreApplication::instance()) {
            QAccessibleInterface *application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
            if (application && !dynamic_cast<ApplicationAccessible *>(application))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
        }
        return true;
    }();
    Q_UNUSED(installed);
}

void Accessibility::currentItemOnlyWhileFocused(QAbstractItemView *view)
{
    new CurrentItemKeeper(view);
}

void Accessibility::readAsWindow(QWidget *popup)
{
    install();
    popup->setProperty(readAsWindowProperty, true);
}

bool Accessibility::isReadAsWindow(const QWidget *widget)
{
    return widget->property(readAsWindowProperty).toBool();
}

void Accessibility::coverWhileShown(QWidget *cover)
{
    install();
    cover->setProperty(coverProperty, true);
    new CoverWatcher(cover);
}

bool Accessibility::isCover(const QWidget *widget)
{
    return widget->property(coverProperty).toBool();
}

void Accessibility::hide(QWidget *widget)
{
    install();
    widget->setProperty(hiddenProperty, true);
}

void Accessibility::selectedWhenChecked(QAbstractButton *button)
{
    install();
    button->setProperty(selectedWhenCheckedProperty, true);
}

bool Accessibility::isHidden(const QWidget *widget)
{
    return widget->property(hiddenProperty).toBool();
}

SelectableButtonAccessible::SelectableButtonAccessible(QAbstractButton *button, std::function<bool()> isSelected)
    : QAccessibleWidget(button, QAccessible::Button)
    , m_isSelected(std::move(isSelected))
{ }

QAbstractButton *SelectableButtonAccessible::button() const
{
    return static_cast<QAbstractButton *>(widget());
}

QString SelectableButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName();
    return QAccessibleWidget::text(t);
}

QAccessible::State SelectableButtonAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = m_isSelected();
    return s;
}

QStringList SelectableButtonAccessible::actionNames() const
{
    return QStringList { pressAction() } + QAccessibleWidget::actionNames();
}

void SelectableButtonAccessible::doAction(const QString &action)
{
    if (action == pressAction())
        button()->click();
    else
        QAccessibleWidget::doAction(action);
}

void Accessibility::setSelectable(QWidget *widget, int role, bool selected)
{
    install();
    const bool changed = widget->property(selectedProperty).toBool() != selected;
    widget->setProperty(selectableRoleProperty, role);
    widget->setProperty(selectedProperty, selected);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.selected = true;
        QAccessibleStateChangeEvent event(widget, state);
        QAccessible::updateAccessibility(&event);
    }
}

bool Accessibility::isSelected(const QWidget *widget)
{
    return widget->property(selectedProperty).toBool();
}
