#include "Features/Account/AccountSheet.h"

#include "Utilities/Brand.h"
#include "Utilities/BrandFont.h"
#include "Utilities/BrandLabel.h"
#include "Utilities/ContentHeight.h"
#include "Utilities/ReturnKey.h"
#include "Utilities/Symbols.h"
#include "Utilities/TavryImage.h"
#include "Utilities/Wordmark.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr qreal errorSize = 12;
constexpr int errorSpacing = 5;

// Tells whether the application is handling a request to quit right now. Quitting closes every
// window first, and gives up when one of them refuses; a sheet that cannot be dismissed must not
// be that window. A quit that some other window refused leaves the state at the next turn of
// the event loop.
class QuitWatch final : public QObject
{
public:
    static bool isUnderWay()
    {
        static QuitWatch *watch = [] {
            auto *created = new QuitWatch(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(created);
            return created;
        }();
        return watch->m_underWay;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_underWay) {
            m_underWay = true;
            QTimer::singleShot(0, this, [this] { m_underWay = false; });
        }
        return false;
    }

private:
    using QObject::QObject;
    bool m_underWay = false;
};
} // namespace

// --- ErrorLine ---

ErrorLine::ErrorLine(QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_text(new BrandLabel(QString(), errorSize, BrandFont::semibold, 0, Brand::blushInk, this))
{
    setObjectName(u"errorLine"_qs);
    m_symbol->setFont(Symbols::font(errorSize + 1));
    m_symbol->setText(Symbols::glyph(u"exclamationmark.circle"_qs));
    QPalette palette = m_symbol->palette();
    palette.setColor(QPalette::WindowText, Brand::blushInk);
    m_symbol->setPalette(palette);
    m_symbol->setAccessibleName(QString());
    m_text->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(errorSpacing);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setVisible(false);
}

void ErrorLine::setMessage(const std::optional<QString> &message)
{
    m_text->setText(message.value_or(QString()));
    m_text->setAccessibleName(message.value_or(QString()));
    setAccessibleName(message.value_or(QString()));
    setVisible(message.has_value());
    updateGeometry();
}

std::optional<QString> ErrorLine::message() const
{
    if (isHidden())
        return std::nullopt;
    return m_text->text();
}

int ErrorLine::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

// --- AccountSheet ---

AccountSheet::AccountSheet(int width, int padding, int spacing, bool dismissible, QWidget *parent)
    : Sheet(parent)
    , m_dismissible(dismissible)
{
    // Shown as a window of its own, one that cannot be dismissed has no close button.
    if (!dismissible)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QuitWatch::isUnderWay(); // watching from the first sheet on
    m_content = new QVBoxLayout(this);
    m_content->setContentsMargins(padding, padding, padding, padding);
    m_content->setSpacing(spacing);
    m_content->setSizeConstraint(QLayout::SetNoConstraint);
    ContentHeight::follow(this, width);
}

void AccountSheet::reject()
{
    if (m_dismissible)
        Sheet::reject();
}

void AccountSheet::closeEvent(QCloseEvent *event)
{
    // Quitting closes the sheet whatever it is: the sheet goes without its dismissal, which
    // would record a choice the user did not make.
    if (QuitWatch::isUnderWay()) {
        event->accept();
        return;
    }
    Sheet::closeEvent(event);
}

void AccountSheet::addWordmarkHeader(qreal wordmarkSize, int faceSide)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new Wordmark(wordmarkSize, Brand::ink, this));
    auto *face = new TavryImage(TavryImage::Style::face, this);
    face->setFixedSize(faceSide, faceSide);
    header->addWidget(face);
    header->addStretch();
    m_content->addLayout(header);
}

void AccountSheet::fitHeight()
{
    ContentHeight::fit(this);
}

bool AccountSheet::event(QEvent *event)
{
    // Read by its title inside its window as well as in a window of its own.
    if (event->type() == QEvent::WindowTitleChange)
        setAccessibleName(windowTitle());
    return Sheet::event(event);
}

void AccountSheet::keyPressEvent(QKeyEvent *event)
{
    if (ReturnKey::isPlain(event)) {
        defaultAction();
        return;
    }
    Sheet::keyPressEvent(event);
}
