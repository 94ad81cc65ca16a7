#include "Utilities/Accessibility.h"
#include "Utilities/Brand.h"
#include "Utilities/ConfirmationDialog.h"
#include "Utilities/PillButton.h"
#include "Utilities/Sheet.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

// Sheets and popovers inside their window: where they are, how the window behind looks and what
// reaches it, where the keyboard goes, and how they end.
namespace {

// A window of paper with a button, a text field and a shortcut of its own, shown and active.
struct Scene
{
    QWidget window;
    QPushButton *button;
    QLineEdit *field;
    int buttonClicks = 0;
    int shortcutRuns = 0;

    Scene()
    {
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, Brand::paper);
        window.setPalette(palette);
        auto *layout = new QVBoxLayout(&window);
        button = new QPushButton(u"Behind"_qs, &window);
        field = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(field);
        layout->addStretch();
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutRuns; });
        auto *typed = new QShortcut(QKeySequence(Qt::Key_N), &window);
        QObject::connect(typed, &QShortcut::activated, [this] { ++shortcutRuns; });
        window.resize(700, 480);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
    }
};

// A small form: a title-less sheet with a field and two buttons.
class Form final : public Sheet
{
public:
    Form(QWidget *presenter, Presentation presentation = Presentation::sheet)
        : Sheet(presenter, presentation)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        name = new QLineEdit(this);
        cancel = new PillButton(u"Cancel"_qs, { Brand::white, Brand::ink }, this);
        done = new PillButton(u"Done"_qs, { Brand::ink, Brand::white }, this);
        layout->addWidget(name);
        layout->addWidget(cancel);
        layout->addWidget(done);
        setFixedSize(300, 200);
        connect(cancel, &PillButton::clicked, this, &QDialog::reject);
        connect(done, &PillButton::clicked, this, &QDialog::accept);
    }
    QLineEdit *name;
    PillButton *cancel;
    PillButton *done;
};

QColor pixel(QWidget &window, QPoint at)
{
    return window.grab().toImage().pixelColor(at);
}

// What of `window` assistive technology reaches through its tree, shown.
QSet<QObject *> reached(QWidget &window)
{
    QSet<QObject *> objects;
    const std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *node) {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        objects.insert(node->object());
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(&window));
    return objects;
}

} // namespace

class TestSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sheetLiesInsideItsWindowOverADimmedBackdrop();
    void initTestCase() { Accessibility::install(); }
    void theWindowBehindIsOutOfReach();
    void assistiveTechnologyReadsWhatCoversTheWindow_data();
    void assistiveTechnologyReadsWhatCoversTheWindow();
    void keyboardStaysInTheSheet();
    void whatIsKeptAboveStaysWithinReach();
    void whatIsKeptAboveStaysClearOfTheCard_data();
    void whatIsKeptAboveStaysClearOfTheCard();
    void endsAsADialogAndGivesTheFocusBack_data();
    void endsAsADialogAndGivesTheFocusBack();
    void goesWithTheViewThatPresentedIt();
    void withoutAWindowOnScreenItIsAWindowOfItsOwn();
    void confirmationKeys_data();
    void confirmationKeys();
    void popoverHangsFromItsControlInsideTheWindow_data();
    void popoverHangsFromItsControlInsideTheWindow();
    void clickOutsideClosesAPopoverAndGoesNoFurther();
};

void TestSheet::sheetLiesInsideItsWindowOverADimmedBackdrop()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    const QPoint corner(4, scene.window.height() - 4);
    const QColor before = pixel(scene.window, corner);

    auto *form = new Form(scene.button);
    form->open();
    QVERIFY(form->isVisible());
    // Not a window of its own: a card inside the presenting view's window, centred.
    QVERIFY(!form->isWindow());
    QCOMPARE(form->window(), &scene.window);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(), [](const QWidget *w) { return w->isVisible(); }), 1);
    const QRect card(form->mapTo(&scene.window, QPoint(0, 0)), form->size());
    QCOMPARE(card.center(), scene.window.rect().center());
    QCOMPARE(form->backdrop()->geometry(), scene.window.rect());

    // The window around the card is darker by the backdrop; the card is paper with rounded corners.
    const QColor dimmed = pixel(scene.window, corner);
    const auto expected = [&](int channel) { return qRound(channel * (1 - Sheet::dimOpacity)); };
    QVERIFY2(std::abs(dimmed.red() - expected(before.red())) <= 3, qPrintable(dimmed.name()));
    QVERIFY(std::abs(dimmed.green() - expected(before.green())) <= 3);
    const QImage shot = scene.window.grab().toImage();
    QCOMPARE(shot.pixelColor(card.center().x(), card.top() + 8), Brand::paper);
    QVERIFY(shot.pixelColor(card.topLeft() + QPoint(1, 1)) != Brand::paper);
    // A shadow under the card: darker below it than beside it.
    const QColor below = shot.pixelColor(card.center().x(), card.bottom() + 6);
    QVERIFY2(below.lightness() < dimmed.lightness(), qPrintable(below.name()));

    // The window grows: the sheet stays centred and the backdrop covers it all.
    scene.window.resize(900, 600);
    QTRY_COMPARE(form->backdrop()->geometry(), scene.window.rect());
    QCOMPARE(QRect(form->mapTo(&scene.window, QPoint(0, 0)), form->size()).center(), scene.window.rect().center());

    // Read as a dialog by its title.
    form->setAccessibleName(u"Rename"_qs);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(form);
    QCOMPARE(iface->role(), QAccessible::Dialog);
    QCOMPARE(iface->text(QAccessible::Name), u"Rename"_qs);
    form->reject();
    QVERIFY(!form->backdrop()->isVisible());
    QCOMPARE(pixel(scene.window, corner), before);
}

void TestSheet::theWindowBehindIsOutOfReach()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *form = new Form(&scene.window);
    form->open();
    // A click on a button behind the backdrop, and a wheel turn there, reach nothing.
    const QPoint onButton = scene.button->mapTo(&scene.window, scene.button->rect().center());
    QWidget *hit = scene.window.childAt(onButton);
    QCOMPARE(hit, form->backdrop());
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&scene.window, onButton));
    QCOMPARE(scene.buttonClicks, 0);
    QVERIFY(form->isVisible());
    // The window's own shortcuts wait: N types into the sheet's field, Escape cancels the sheet.
    QTRY_VERIFY(form->name->hasFocus());
    QTest::keyClick(form->name, Qt::Key_N);
    QCOMPARE(form->name->text(), u"n"_qs);
    QSignalSpy finished(form, &QDialog::finished);
    QTest::keyClick(form->name, Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QCOMPARE(scene.shortcutRuns, 0);
    // Once it has gone, they run again.
    QTest::keyClick(scene.field, Qt::Key_Escape);
    QCOMPARE(scene.shortcutRuns, 1);
}

void TestSheet::assistiveTechnologyReadsWhatCoversTheWindow_data()
{
    QTest::addColumn<QString>("over");
    QTest::newRow("a sheet") << u"sheet"_qs;
    QTest::newRow("a popover") << u"popover"_qs;
    QTest::newRow("a confirmation over a sheet") << u"confirmation"_qs;
    QTest::newRow("a modal window of its own") << u"window"_qs;
}

// While something covers the window, assistive technology reaches the topmost card alone, never
// the controls behind it; once it goes, the window's controls again.
void TestSheet::assistiveTechnologyReadsWhatCoversTheWindow()
{
    QFETCH(QString, over);
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    QVERIFY(reached(scene.window).contains(scene.button));
    QVERIFY(reached(scene.window).contains(scene.field));

    QList<QPointer<QDialog>> shown;
    QObject *top = nullptr;
    if (over == u"window") {
        auto *dialog = new QDialog(&scene.window);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
        shown << dialog;
    } else {
        auto *form = new Form(over == u"popover" ? scene.button : &scene.window,
            over == u"popover" ? Sheet::Presentation::popover : Sheet::Presentation::sheet);
        form->open();
        shown << form;
        top = form->done;
        if (over == u"confirmation") {
            auto *confirmation = new ConfirmationDialog(u"Delete?"_qs, u"Gone for good."_qs, u"Delete"_qs, form->done);
            confirmation->open();
            shown << confirmation;
            QVERIFY(!reached(scene.window).contains(form->done));
            top = confirmation->actionButton();
        }
    }
    const QSet<QObject *> covered = reached(scene.window);
    QVERIFY(!covered.contains(scene.button));
    QVERIFY(!covered.contains(scene.field));
    if (top)
        QVERIFY(covered.contains(top));
    else
        QCOMPARE(QAccessible::queryAccessibleInterface(&scene.window)->childCount(), 0);

    for (qsizetype i = shown.size() - 1; i >= 0; --i)
        shown.at(i)->reject();
    QVERIFY(reached(scene.window).contains(scene.button));
    QVERIFY(reached(scene.window).contains(scene.field));
}

void TestSheet::keyboardStaysInTheSheet()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *form = new Form(&scene.window);
    form->setInitialFocus(form->done);
    form->open();
    QTRY_VERIFY(form->done->hasFocus());
    // Tab goes round the sheet's controls, forward and back, never to the window behind.
    const QList<QWidget *> order { form->name, form->cancel, form->done };
    QWidget *at = form->done;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QCOMPARE(next, order.at(i % 3));
        at = next;
    }
    for (QWidget *expected : { static_cast<QWidget *>(form->cancel), static_cast<QWidget *>(form->name),
             static_cast<QWidget *>(form->done) }) {
        QTest::keyClick(at, Qt::Key_Backtab);
        at = QApplication::focusWidget();
        QCOMPARE(at, expected);
    }
}

// A notice kept above the sheets (a button standing for its Dismiss): seen where it was, clicked,
// read and reached by Tab while sheets show, the window behind unmoved; one that comes meanwhile
// the same; back in its place when the last sheet goes.
void TestSheet::whatIsKeptAboveStaysWithinReach()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *layout = static_cast<QVBoxLayout *>(scene.window.layout());
    auto *notice = new QPushButton(u"Dismiss"_qs, &scene.window);
    layout->insertWidget(0, notice);
    Sheet::keepAbove(notice);
    int dismissals = 0;
    connect(notice, &QPushButton::clicked, this, [&dismissals] { ++dismissals; });
    QTRY_VERIFY(notice->isVisible());
    QCoreApplication::processEvents();
    const QRect place(notice->mapTo(&scene.window, QPoint(0, 0)), notice->size());
    const QRect field = scene.field->geometry();
    // Its face, inside its rounded edge (round which the window shows, dimmed or not).
    const QRect face = place.adjusted(4, 4, -4, -4);
    const QImage seen = scene.window.grab().toImage().copy(face);
    const QPoint corner(4, scene.window.height() - 4);
    const QColor undimmed = pixel(scene.window, corner);

    auto *form = new Form(&scene.window);
    form->open();
    QTRY_VERIFY(form->name->hasFocus());
    const auto within = [&scene](QPushButton *button) {
        const QRect at(button->mapTo(&scene.window, QPoint(0, 0)), button->size());
        return button->isVisible() && scene.window.childAt(at.center()) == button
            && reached(scene.window).contains(button);
    };
    QVERIFY(pixel(scene.window, corner) != undimmed);
    QCOMPARE(QRect(notice->mapTo(&scene.window, QPoint(0, 0)), notice->size()), place);
    QCOMPARE(scene.field->geometry(), field);
    QCOMPARE(scene.window.grab().toImage().copy(face), seen);
    QVERIFY(within(notice));
    QVERIFY(!reached(scene.window).contains(scene.button));
    QTest::mouseClick(notice, Qt::LeftButton);
    QCOMPARE(dismissals, 1);
    QVERIFY(form->isVisible());

    // One that comes while the sheet shows is lifted too.
    auto *late = new QPushButton(u"Open Folder"_qs, &scene.window);
    layout->insertWidget(1, late);
    Sheet::keepAbove(late);
    QTRY_VERIFY(within(late));
    // Lifted once its showing is over (made after the sheet, it was above it until then).
    QCoreApplication::processEvents();
    QVERIFY(within(late));

    // Tab goes round the sheet's controls and the notices, never to the window behind.
    QSet<QWidget *> tabbed;
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed.insert(QApplication::focusWidget());
    }
    QCOMPARE(tabbed, (QSet<QWidget *> { form->name, form->cancel, form->done, notice, late }));
    // Space on the notice presses it, and the sheet stays.
    while (QApplication::focusWidget() != notice)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(notice, Qt::Key_Space);
    QCOMPARE(dismissals, 2);
    QVERIFY(form->isVisible());

    // A second sheet over the first keeps them above it as well.
    auto *second = new Form(form->name);
    second->open();
    QTRY_VERIFY(second->name->hasFocus());
    QVERIFY(within(notice) && within(late));
    second->reject();
    QVERIFY(within(notice) && within(late));

    // The last sheet gone, they are back in their places in the window.
    form->reject();
    QCOMPARE(pixel(scene.window, corner), undimmed);
    QTRY_VERIFY(within(notice) && within(late));
    QCOMPARE(QRect(notice->mapTo(&scene.window, QPoint(0, 0)), notice->size()), place);
    QVERIFY(late->geometry().top() > notice->geometry().bottom());
    QVERIFY(scene.button->geometry().top() > late->geometry().bottom());
}

void TestSheet::whatIsKeptAboveStaysClearOfTheCard_data()
{
    QTest::addColumn<int>("windowHeight");
    QTest::addColumn<int>("cardHeight");
    QTest::addColumn<int>("offset"); // where the first of them lies
    QTest::addColumn<bool>("moved");
    QTest::newRow("clear of the card") << 480 << 200 << 0 << false;
    QTest::newRow("over the card, room above for all") << 480 << 200 << 100 << true;
    QTest::newRow("over the card, room above for one") << 480 << 300 << 60 << true;
}

// Several widgets kept above the sheets, one under the other, that would cover the card are moved
// clear of it in their order, above it as far as there is room and the others below it; they never
// cover each other, and stay in the window and within reach.
void TestSheet::whatIsKeptAboveStaysClearOfTheCard()
{
    QFETCH(int, windowHeight);
    QFETCH(int, cardHeight);
    QFETCH(int, offset);
    QFETCH(bool, moved);
    Scene scene;
    scene.window.resize(700, windowHeight);
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *layout = static_cast<QVBoxLayout *>(scene.window.layout());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->insertSpacing(0, offset);
    QList<QPushButton *> kept;
    for (const QString &name : { u"Dismiss"_qs, u"Open Folder"_qs }) {
        auto *widget = new QPushButton(name, &scene.window);
        widget->setFixedHeight(50);
        layout->insertWidget(int(kept.size()) + 1, widget);
        Sheet::keepAbove(widget);
        kept.append(widget);
    }
    QTRY_VERIFY(kept.last()->isVisible());
    QCoreApplication::processEvents();
    const auto placeOf
        = [&scene](const QWidget *widget) { return QRect(widget->mapTo(&scene.window, QPoint(0, 0)), widget->size()); };
    QList<QRect> places;
    for (const QPushButton *widget : std::as_const(kept))
        places.append(placeOf(widget));

    auto *form = new Form(&scene.window);
    form->setFixedSize(300, cardHeight);
    form->open();
    QTRY_VERIFY(form->name->hasFocus());
    const QRect card = placeOf(form);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QPushButton *widget = kept.at(i);
        const QRect at = placeOf(widget);
        QVERIFY(!at.intersects(card));
        QVERIFY(scene.window.rect().contains(at));
        QCOMPARE(scene.window.childAt(at.center()), widget);
        QCOMPARE(at != places.at(i), moved);
        if (i > 0)
            QVERIFY(placeOf(kept.at(i - 1)).bottom() < at.top());
    }
    form->reject();
    for (qsizetype i = 0; i < kept.size(); ++i)
        QTRY_COMPARE(placeOf(kept.at(i)), places.at(i));
}

void TestSheet::endsAsADialogAndGivesTheFocusBack_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("deleteOnClose");
    QTest::newRow("accepted, kept") << true << false;
    QTest::newRow("rejected, deleted") << false << true;
}

void TestSheet::endsAsADialogAndGivesTheFocusBack()
{
    QFETCH(bool, accept);
    QFETCH(bool, deleteOnClose);
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    scene.field->setFocus();
    QTRY_VERIFY(scene.field->hasFocus());
    QPointer<Form> form = new Form(&scene.window);
    form->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    QSignalSpy finished(form.data(), &QDialog::finished);
    form->open();
    QTRY_VERIFY(form->name->hasFocus());
    (accept ? form->done : form->cancel)->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(accept ? QDialog::Accepted : QDialog::Rejected));
    QVERIFY(scene.field->hasFocus());
    if (deleteOnClose) {
        QTRY_VERIFY(!form);
        QTRY_VERIFY(scene.window.findChildren<QWidget *>(u"sheetLayer"_qs).isEmpty());
        return;
    }
    // Kept, it opens again in the same place.
    form->open();
    QVERIFY(form->isVisible() && form->backdrop()->isVisible());
    QCOMPARE(form->window(), &scene.window);
    delete form.data();
}

void TestSheet::goesWithTheViewThatPresentedIt()
{
    Scene scene;
    auto *view = new QWidget(&scene.window);
    view->show();
    QPointer<Form> form = new Form(view);
    form->open();
    QPointer<QWidget> layer = form->backdrop();
    QVERIFY(layer && layer->isVisible());
    delete view;
    QVERIFY(!form);
    QVERIFY(!layer);
}

void TestSheet::withoutAWindowOnScreenItIsAWindowOfItsOwn()
{
    // A question asked while the window it belongs to is closed (to the tray, say) still shows and
    // is answered.
    QWidget closed;
    auto *box = new ConfirmationDialog(u"Quit anyway?"_qs, u"Your last change could not be saved."_qs,
        u"Quit Anyway"_qs, &closed, ConfirmationDialog::Action::plain);
    QSignalSpy finished(box, &QDialog::finished);
    box->open();
    QVERIFY(box->isVisible());
    QVERIFY(box->isWindow());
    QVERIFY(!box->backdrop());
    QVERIFY(box->autoFillBackground());
    box->actionButton()->click();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    delete box;
}

void TestSheet::confirmationKeys_data()
{
    QTest::addColumn<int>("kindValue");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::addColumn<QColor>("fill");
    using Action = ConfirmationDialog::Action;
    // A destructive action never comes from Return alone: Cancel has the focus.
    QTest::newRow("destructive, Return") << int(Action::destructive) << int(Qt::Key_Return) << int(QDialog::Rejected)
                                         << Brand::danger;
    QTest::newRow("destructive, Escape") << int(Action::destructive) << int(Qt::Key_Escape) << int(QDialog::Rejected)
                                         << Brand::danger;
    QTest::newRow("plain, Return") << int(Action::plain) << int(Qt::Key_Return) << int(QDialog::Accepted) << Brand::ink;
    QTest::newRow("plain, Enter") << int(Action::plain) << int(Qt::Key_Enter) << int(QDialog::Accepted) << Brand::ink;
    QTest::newRow("plain, Escape") << int(Action::plain) << int(Qt::Key_Escape) << int(QDialog::Rejected) << Brand::ink;
}

void TestSheet::confirmationKeys()
{
    QFETCH(int, kindValue);
    const auto kind = ConfirmationDialog::Action(kindValue);
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(QColor, fill);
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *box = new ConfirmationDialog(
        u"Run setup again?"_qs, u"Your settings are kept."_qs, u"Run Setup"_qs, &scene.window, kind);
    QSignalSpy finished(box, &QDialog::finished);
    box->open();
    QCOMPARE(box->window(), &scene.window);
    QCOMPARE(box->actionButton()->style().fill, fill);
    PillButton *first = kind == ConfirmationDialog::Action::plain ? box->actionButton() : box->cancelButton();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    QCOMPARE(scene.shortcutRuns, 0);
    delete box;
}

void TestSheet::popoverHangsFromItsControlInsideTheWindow_data()
{
    QTest::addColumn<QPoint>("anchorAt");
    QTest::addColumn<bool>("below");
    QTest::newRow("near the left edge") << QPoint(40, 40) << true;
    QTest::newRow("in the middle") << QPoint(330, 40) << true;
    QTest::newRow("near the right edge") << QPoint(640, 40) << true;
    QTest::newRow("near the bottom") << QPoint(40, 430) << false;
}

void TestSheet::popoverHangsFromItsControlInsideTheWindow()
{
    QFETCH(QPoint, anchorAt);
    QFETCH(bool, below);
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    const QColor before = pixel(scene.window, QPoint(4, scene.window.height() - 4));
    auto *anchor = new QPushButton(u"Icon"_qs, &scene.window);
    anchor->setGeometry(QRect(anchorAt, QSize(40, 40)));
    anchor->show();
    auto *form = new Form(&scene.window, Sheet::Presentation::popover);
    form->setAnchor(anchor);
    form->open();
    const QRect card(form->mapTo(&scene.window, QPoint(0, 0)), form->size());
    QVERIFY2(scene.window.rect()
                 .adjusted(Sheet::windowMargin, Sheet::windowMargin, -Sheet::windowMargin, -Sheet::windowMargin)
                 .contains(card),
        qPrintable(u"%1,%2 %3x%4"_qs.arg(card.x()).arg(card.y()).arg(card.width()).arg(card.height())));
    if (below)
        QCOMPARE(card.top(), anchor->geometry().bottom() + 1 + Sheet::anchorGap);
    else
        QCOMPARE(card.bottom() + 1, anchor->geometry().top() - Sheet::anchorGap);
    // Centred on the control, as far as the window's margins allow.
    const int centred = anchor->x() + anchor->width() / 2 - card.width() / 2;
    QCOMPARE(card.left(),
        std::clamp(centred, Sheet::windowMargin, scene.window.width() - Sheet::windowMargin - card.width()));
    // White, with the window behind left as it was.
    QCOMPARE(form->cardColor(), Brand::white);
    QCOMPARE(pixel(scene.window, QPoint(4, scene.window.height() - 4)), before);
    delete form;
}

void TestSheet::clickOutsideClosesAPopoverAndGoesNoFurther()
{
    Scene scene;
    QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
    auto *form = new Form(&scene.window, Sheet::Presentation::popover);
    form->setAnchor(scene.field);
    QSignalSpy finished(form, &QDialog::finished);
    form->open();
    const QPoint onButton = scene.button->mapTo(&scene.window, scene.button->rect().center());
    QWidget *hit = scene.window.childAt(onButton);
    QCOMPARE(hit, form->backdrop());
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&scene.window, onButton));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QCOMPARE(scene.buttonClicks, 0);
    // A click inside leaves it open.
    form->open();
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(form->isVisible());
    delete form;
}

QTEST_MAIN(TestSheet)
#include "tst_Sheet.moc"
