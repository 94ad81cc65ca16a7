/*
 * Puts the sign-in form into a sheet with a header and a round close button. The form does the
 * work and the view reacts: it accepts once the client reports a signed-in user, and refits its
 * height when the form's content changes. Dismissal goes through reject(), which abandons a
 * running verification before the sheet closes.
 */
#include "Features/Account/SignInView.h"

#include "Features/Account/SignInForm.h"
#include "Services/Auth/AuthClient.h"
#include "Utilities/Brand.h"
#include "Utilities/FocusRing.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/Symbols.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int closeSide = 28;
} // namespace

// --- SheetCloseButton ---

SheetCloseButton::SheetCloseButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(u"closeButton"_qs);
    setAccessibleName(tr("Close"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(closeSide, closeSide);
}

QSize SheetCloseButton::sizeHint() const
{
    return QSize(closeSide, closeSide);
}

void SheetCloseButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? Brand::track : Brand::white);
    p.drawEllipse(r);
    p.setPen(Brand::ink);
    p.setFont(Symbols::font(14));
    p.drawText(r, Qt::AlignCenter, Symbols::glyph(u"xmark"_qs));
    if (hasFocus())
        FocusRing::paintCapsule(p, r);
}

bool SheetCloseButton::hitButton(const QPoint &pos) const
{
    // Measures from the pixel's middle, hence the 0.5. At 28 by 28 the centre is (14, 14) and the
    // radius 14: pixel (0, 14) lies about 13.5 away and hits, the corner (0, 0) about 19.1 away
    // and misses.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void SheetCloseButton::keyPressEvent(QKeyEvent *event)
{
    // Keys that clickOn() does not take, such as Space, are left to the base class.
    if (!ReturnKey::clickOn(*this, event))
        QAbstractButton::keyPressEvent(event);
}

// --- SignInView ---

SignInView::SignInView(AuthClient &auth, QWidget *parent)
    : AccountSheet(420, 24, 18, true, parent)
    , m_form(new SignInForm(auth, {}, this))
    , m_close(new SheetCloseButton(this))
{
    setObjectName(u"SignInView"_qs);
    setWindowTitle(tr("Sign in"));

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *face = new TavryImage(TavryImage::Style::face, this);
    face->setFixedSize(34, 34);
    header->addWidget(face);
    header->addWidget(new Wordmark(22, Brand::ink, this));
    header->addStretch();
    header->addWidget(m_close);
    content()->addLayout(header);
    content()->addWidget(m_form);

    connect(m_close, &SheetCloseButton::clicked, this, &SignInView::reject);
    connect(&auth, &AuthClient::isSignedInChanged, this, [this, &auth] {
        // The signal tells of a sign-out as well, so the new state is checked.
        if (auth.isSignedIn())
            accept();
    });
    connect(m_form, &SignInForm::contentChanged, this, &SignInView::fitHeight);
    setTabOrder(m_close, m_form->emailField());
    // The form already emitted contentChanged in its own constructor, before the connection above
    // existed, so the first fit is made by hand.
    fitHeight();
    m_form->emailField()->setFocus();
}

void SignInView::reject()
{
    // The result does not matter here: the sheet is dismissed whether or not a verification was
    // under way.
    m_form->cancelSignIn();
    AccountSheet::reject();
}

void SignInView::defaultAction()
{
    m_form->submit();
}
