#pragma once

#include "Utilities/Animation.h"

#include <QColor>
#include <QPainterPath>
#include <QStringList>
#include <QWidget>

class AppState;
class QBoxLayout;

// One style of the dictation overlay. It lays out its content on a transparent widget; the
// overlay's root paints the background shape behind it, with the shadow and the recording dot's
// halo, so that both may reach beyond the content's frame.
class HUDContent : public QWidget
{
    Q_OBJECT
public:
    explicit HUDContent(QWidget *parent = nullptr);

    // The size the content wants (nothing at all when it shows nothing).
    virtual QSize fittingSize() const = 0;
    // The background shape in this widget's coordinates (empty when nothing is drawn), its corner
    // radius and its colour now (a change of colour eases over 0.18 s).
    virtual QPainterPath backgroundShape() const = 0;
    virtual qreal cornerRadius() const = 0;
    QColor backgroundColor() const;
    // Reads again what the application state does not announce (the shortcut's lock).
    virtual void refresh() = 0;

    // The names of the current row's items, in order ("space" for a flexible space); tests and
    // the gallery read what is shown through these.
    static QStringList itemNames(const QBoxLayout *row);
    // Whether the words of the dictation just delivered went out untranslated, although a
    // translation was asked for: a result shown with the warning look rather than success's.
    static bool wentOutUntranslated(const AppState &state);

protected:
    // Sets the background's colours: `accent` replaces `base` as `accented` becomes true.
    void setBackground(const QColor &base, const QColor &accent, bool accented);

private:
    QColor m_base;
    QColor m_accent;
    AnimatedValue m_tone;
};
