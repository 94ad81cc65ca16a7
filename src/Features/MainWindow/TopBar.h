#pragma once

#include "App/AppRouter.h"
#include "Platform/UserIdentity.h"
#include "Utilities/Animation.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class Wordmark;

// A button of the top bar that is either the one leading to the shown tab or not; assistive
// technology reads it as a button with the selected state.
class NavigationButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit NavigationButton(QWidget *parent);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // How far the selected look has come in, 0 to 1 (it eases in and out over 0.18 s).
    qreal selection() const { return m_selection.value(); }

private:
    bool m_selected = false;
    AnimatedValue m_selection;
};

// One tab's pill: its title in 13 semibold, white on an ink capsule when selected, else body
// text on nothing.
class TabPill final : public NavigationButton
{
    Q_OBJECT
public:
    TabPill(AppRouter::Tab tab, QWidget *parent);

    AppRouter::Tab tab() const { return m_tab; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    AppRouter::Tab m_tab;
};

// The initials on a dark disc; when Account is shown, an orange ring around it with a gap of
// paper between.
class AvatarButton final : public NavigationButton
{
    Q_OBJECT
public:
    AvatarButton(UserIdentity identity, QWidget *parent);

    // Read from the user's account each time they are drawn.
    QString initials() const { return m_identity.initials(); }
    QSize sizeHint() const override { return { 36, 36 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    UserIdentity m_identity;
};

// The main window's top bar: the wordmark at the leading end, the avatar at the trailing end,
// and centred over the window the pills of History, Voices, Dictionary, Collection and
// Settings. A pill goes to its tab; the avatar goes to Account, which has no pill.
class TopBar final : public QWidget
{
    Q_OBJECT
public:
    TopBar(AppRouter &router, UserIdentity identity, QWidget *parent = nullptr);

    QList<TabPill *> pills() const { return m_pills; }
    AvatarButton *avatar() const { return m_avatar; }
    QWidget *pillGroup() const { return m_group; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showSelection();
    void place();

    AppRouter &m_router;
    Wordmark *m_wordmark;
    QWidget *m_group;
    QList<TabPill *> m_pills;
    AvatarButton *m_avatar = nullptr;
};
