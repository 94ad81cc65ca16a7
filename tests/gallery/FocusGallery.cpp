// The keyboard focus on every kind of control: for a screen of the gallery, one picture of each
// control it has that takes the focus, cut out of the screen with the control focused and laid
// out side by side on a sheet with the control's name under it.

#include "Gallery.h"

#include "Utilities/Animation.h"
#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/FocusRing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace Gallery;

namespace {

constexpr int around = 12;
constexpr int widest = 260;
constexpr int columns = 4;
constexpr int spacing = 20;

class Sheet final : public QWidget
{
public:
    Sheet()
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Brand::white);
        setPalette(p);
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(20, 20, 20, 20);
        m_grid->setHorizontalSpacing(spacing);
        m_grid->setVerticalSpacing(16);
    }

    // A picture wider than a column takes as many as it needs.
    void addPicture(const QImage &picture, const QString &caption)
    {
        auto *cell = new QWidget(this);
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto *image = new QLabel(cell);
        image->setPixmap(QPixmap::fromImage(picture));
        // At its own size: a label squeezed by the row would cut the picture's top and bottom.
        image->setFixedSize(picture.size() / picture.devicePixelRatio());
        column->addWidget(image);
        // The whole name, on as many lines as it needs under its picture.
        auto *name = BrandLabel::wrapping(caption, 11, BrandFont::semibold, 0, Brand::muted, cell);
        name->setFixedWidth(std::max(int(picture.width() / picture.devicePixelRatio()), widest));
        name->setFixedHeight(name->heightForWidth(name->width()));
        column->addWidget(name);
        column->addStretch(1);
        const int pitch = widest + spacing;
        const int span = std::clamp((picture.width() + spacing + pitch - 1) / pitch, 1, columns);
        if (m_column + span > columns) {
            ++m_row;
            m_column = 0;
        }
        m_grid->addWidget(cell, m_row, m_column, 1, span, Qt::AlignLeft | Qt::AlignTop);
        m_column += span;
    }

private:
    QGridLayout *m_grid;
    int m_row = 0;
    int m_column = 0;
};

QString nameOf(QWidget *control)
{
    QString name = control->accessibleName();
    if (auto *button = qobject_cast<QAbstractButton *>(control); button && name.isEmpty())
        name = button->text();
    name.replace(u'\n', u' ');
    return name.isEmpty() ? QString::fromLatin1(control->metaObject()->className()) : name;
}

// Whether something lies over the middle of `control` (a sheet's backdrop, a showcase): the
// keyboard cannot reach it there, and its picture would show what covers it.
bool isCovered(QWidget *control, QWidget *screen)
{
    const QWidget *top = screen->childAt(control->mapTo(screen, control->rect().center()));
    return top && top != control && !control->isAncestorOf(top) && !top->isAncestorOf(control);
}

// Whether `widget` draws something of its own on the screen now: shown, not scrolled out of
// sight, with no shown widget inside it.
bool isShownPart(const QWidget *widget)
{
    if (!widget->isVisible() || widget->visibleRegion().isEmpty())
        return false;
    for (const QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return false;
    }
    return true;
}

// Where the shown parts of `screen` are that lie outside `control`, neither inside it nor holding
// it: the widgets that draw on their own, and the control's neighbours at each level (a field
// whose frame is drawn round the widgets inside it). The band round another field, which draws its
// ring only while that field has the keyboard, is no such part.
QList<QRect> partsBeside(const QWidget *control, QWidget *screen)
{
    QSet<const QWidget *> bands;
    for (QWidget *field : screen->findChildren<QWidget *>()) {
        const QWidget *ring = FocusRing::drawnOn(field);
        if (ring != field && !ring->isAncestorOf(field))
            bands.insert(ring);
    }
    QList<QRect> parts;
    const auto add = [&](const QWidget *widget) {
        if (widget != control && !control->isAncestorOf(widget) && !widget->isAncestorOf(control) && widget->isVisible()
            && !widget->visibleRegion().isEmpty() && !bands.contains(widget))
            parts.append(QRect(widget->mapTo(screen, QPoint(0, 0)), widget->size()));
    };
    for (const QWidget *widget : screen->findChildren<QWidget *>()) {
        if (isShownPart(widget))
            add(widget);
    }
    for (const QWidget *level = control; level && level != screen; level = level->parentWidget()) {
        if (level->parentWidget()) {
            for (const QWidget *neighbour : level->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                add(neighbour);
        }
    }
    return parts;
}

// Whether what holds `widget` (its parent, and theirs up to `screen`) shows less than the whole
// of it.
bool cutByItsHolders(const QWidget *widget, const QWidget *screen)
{
    const QRect whole(widget->mapTo(screen, QPoint(0, 0)), widget->size());
    QRect shown = whole;
    for (const QWidget *holder = widget->parentWidget(); holder && holder != screen; holder = holder->parentWidget())
        shown &= QRect(holder->mapTo(screen, QPoint(0, 0)), holder->size());
    return shown != whole;
}

// The sheet for the gallery entry `source`: the screen is built and shown as the gallery shows
// it, then each focusable control takes the focus in turn and is photographed where it stands.
// None, when a picture would cut a control or its ring: the ring must lie inside the picture, clear
// of its edge.
QWidget *focusSheet(const QString &source)
{
    QStringList cut;
    auto *sheet = new Sheet;
    const auto found = std::find_if(Gallery::entries().begin(), Gallery::entries().end(),
        [&](const Entry &entry) { return entry.screen + u'-' + entry.state == source; });
    if (found == Gallery::entries().end())
        return sheet;
    std::unique_ptr<QWidget> screen(found->make());
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->adjustSize();
    screen->show();
    QApplication::processEvents();
    if (found->afterShow)
        found->afterShow(screen.get());
    AnimationClock::shared().advance(1000);
    QApplication::processEvents();
    screen->activateWindow();
    QApplication::setActiveWindow(screen.get());

    for (QWidget *control : screen->findChildren<QWidget *>()) {
        if (control->window() != screen.get() || !control->isVisibleTo(screen.get()) || !control->isEnabled()
            || !(control->focusPolicy() & Qt::TabFocus) || control->focusProxy())
            continue;
        control->setFocus(Qt::TabFocusReason);
        AnimationClock::shared().advance(1000);
        QApplication::processEvents();
        // Scrolled into sight as the screen brings what has the keyboard into sight: a list's
        // current item, else the whole control.
        for (QWidget *p = control->parentWidget(); p; p = p->parentWidget()) {
            auto *area = qobject_cast<QScrollArea *>(p);
            if (!area || !area->widget() || !area->widget()->isAncestorOf(control))
                continue;
            QRect target(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
            if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->currentIndex().isValid()) {
                const QRect item = view->visualRect(view->currentIndex());
                target = QRect(view->viewport()->mapTo(area->widget(), item.topLeft()), item.size());
            }
            area->ensureVisible(target.center().x(), target.center().y(), target.width() / 2 + around * 2,
                target.height() / 2 + around * 2);
        }
        QApplication::processEvents();
        if (control->visibleRegion().isEmpty() || isCovered(control, screen.get()))
            continue;
        QRect shown(control->mapTo(screen.get(), QPoint(0, 0)), control->size());
        // A list's current item is shown whole, with little room round it: the items beside it
        // are no widgets the margin could be kept clear of.
        int margin = around;
        if (auto *view = qobject_cast<QAbstractItemView *>(control); view && view->currentIndex().isValid()) {
            const QRect item = view->visualRect(view->currentIndex());
            shown = QRect(view->viewport()->mapTo(screen.get(), item.topLeft()), item.size()) & shown;
            margin = FocusRing::clearance;
        }
        // A field whose ring runs round the frame it lies in is shown with the whole frame.
        const QWidget *ring = FocusRing::drawnOn(control);
        const bool framed = ring != control;
        if (framed)
            shown |= QRect(ring->mapTo(screen.get(), QPoint(0, 0)), ring->size());
        const QRect bounds = shown;
        shown = shown.adjusted(-margin, -margin, margin, margin);
        // Nothing is cut at the picture's edge. A label the margin reaches into above the control
        // (a field's name) is shown whole; anything else the margin reaches into (the next field,
        // the next row of chips, the button beside) is left out.
        const QList<QRect> parts = partsBeside(control, screen.get());
        for (const QLabel *label : screen->findChildren<QLabel *>()) {
            const QRect text(label->mapTo(screen.get(), QPoint(0, 0)), label->size());
            if (label->isVisible() && !label->visibleRegion().isEmpty() && shown.intersects(text)
                && !shown.contains(text) && text.bottom() < bounds.top())
                shown |= text;
        }
        // What lies right against the control is cut `room` away from it, never at its edge: the
        // ring is shown whole, apart from the picture's edge.
        constexpr int room = 2;
        for (const QRect &part : parts) {
            if (!shown.intersects(part) || shown.contains(part) || part.intersects(bounds))
                continue;
            if (part.top() > bounds.bottom())
                shown.setBottom(std::min(shown.bottom(), std::max(part.top() - 1, bounds.bottom() + room)));
            else if (part.bottom() < bounds.top() && part.top() < shown.top())
                shown.setTop(std::max(shown.top(), std::min(part.bottom() + 1, bounds.top() - room)));
            else if (part.left() > bounds.right())
                shown.setRight(std::min(shown.right(), std::max(part.left() - 1, bounds.right() + room)));
            else if (part.right() < bounds.left())
                shown.setLeft(std::max(shown.left(), std::min(part.right() + 1, bounds.left() - room)));
        }
        // The whole control, however wide or tall (a document), over as many columns as it needs:
        // its ring is shown whole, and no text of it is cut. A control at the screen's edge keeps
        // its room round it in the picture, on the screen's own colour there, as in its window.
        const QImage grabbed = screen->grab(shown & screen->rect()).toImage();
        QImage picture(shown.size() * grabbed.devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(grabbed.devicePixelRatio());
        picture.fill(grabbed.pixelColor(0, 0));
        {
            QPainter painter(&picture);
            painter.drawImage((shown & screen->rect()).topLeft() - shown.topLeft(), grabbed);
        }
        // The ring is cut where the picture's edge meets it, or where what holds the widget it is
        // drawn on (a column narrower than the band round a field) cuts that widget.
        const bool item = margin != around;
        if (!shown.adjusted(1, 1, -1, -1).contains(bounds) || (!item && cutByItsHolders(ring, screen.get())))
            cut << nameOf(control);
        sheet->addPicture(picture, nameOf(control));
    }
    if (!cut.isEmpty() && qEnvironmentVariableIsEmpty("FOCUS_KEEP")) {
        std::fprintf(stderr, "FAIL focus-%s: the ring of %s meets the picture's edge\n", qPrintable(source),
            qPrintable(cut.join(u", "_qs)));
        delete sheet;
        return nullptr;
    }
    return sheet;
}

const Registrar registrar([] {
    // One screen of each kind, so that every kind of control is shown once at least.
    for (const QString &source :
        { u"menubarpanel-recent-cloud"_qs, u"setup-shortcut-active"_qs, u"setup-voice-tidy"_qs, u"setup-test-ready"_qs,
            u"setup-accessibility-hint"_qs, u"settings-writing"_qs, u"settings-sound"_qs, u"settings-shortcuts"_qs,
            u"settings-privacy"_qs, u"voices-gallery"_qs, u"voice-editor-edit"_qs, u"dictionary-grid"_qs,
            u"dictionary-add"_qs, u"session-detail"_qs, u"home-idle"_qs, u"collection-words-partway"_qs,
            u"showcase-unlocked"_qs, u"signin-email-partial"_qs, u"signin-code-partial"_qs, u"account-signed-out"_qs,
            u"legal-terms"_qs, u"banners-consent"_qs, u"updatedialog-available"_qs })
        add(u"focus"_qs, source, [source] { return focusSheet(source); });
});

} // namespace
