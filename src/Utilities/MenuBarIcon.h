#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QImage>

class QPainter;

// The mascot's head, drawn in code from a 600 × 600 design square (origin top left): four tufts,
// the head, a face plate, two eyes and a smile. The tray icon, the mascot pictures and the
// application icon all come from this one geometry.
namespace MenuBarIcon {

enum class Look {
    monochrome, // a silhouette with the eyes and smile cut out
    colour, // the full-colour head
};

// Draws into `rect`: the scale is rect.width() / 600 and the drawing hangs from the top edge. The
// monochrome look fills with `ink` and erases the eyes and smile from what it drew, so it belongs
// on a transparent layer. Returns false (and draws nothing) without an active painter.
bool draw(QPainter *painter, const QRectF &rect, Look look, const QColor &ink = Qt::black);

// The head alone (no tufts) filling `rect`, which has the head's proportions (460 × 335). On dark
// backgrounds the face plate turns cream and the eyes dark.
bool drawFace(QPainter *painter, const QRectF &rect, bool onDark);
inline constexpr QSizeF faceSize { 460, 335 };

// The icon drawn at `size` × `size` pixels at `devicePixelRatio`, on a clear background.
QImage render(int size, qreal devicePixelRatio, Look look, const QColor &ink = Qt::black);

// The tray item's icon: in colour while recording, else the monochrome head in `ink` (trays do
// not tint icons, so the caller passes the desktop's text colour). Drawn at whatever size the
// tray asks for.
QIcon image(bool recording, const QColor &ink = Qt::black);

} // namespace MenuBarIcon

// Draws the mascot head at every size and scale the platform asks for.
class MenuBarIconEngine final : public QIconEngine
{
public:
    MenuBarIconEngine(MenuBarIcon::Look look, const QColor &ink);

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;

    MenuBarIcon::Look look() const { return m_look; }

private:
    MenuBarIcon::Look m_look;
    QColor m_ink;
};
