#include "Features/Settings/SettingsSceneRoot.h"

#include "App/AppRouter.h"
#include "App/AppState.h"
#include "App/TavroApp.h"
#include "Features/Settings/SettingsView.h"
#include "Utilities/Brand.h"
#include "Utilities/Wordmark.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsSceneRoot::SettingsSceneRoot(
    AppRouter &router, Factory makeSettingsView, Factory makePrivacyView, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_makeSettingsView(std::move(makeSettingsView))
    , m_makePrivacyView(std::move(makePrivacyView))
{
    setObjectName(QStringLiteral("settingsSceneRoot"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Brand::paper);
    palette.setColor(QPalette::WindowText, Brand::ink);
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(0);
    auto *topBar = new QWidget(this);
    topBar->setFixedHeight(52);
    auto *bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(42, 0, 24, 0);
    bar->addWidget(new Wordmark(19, Brand::ink, topBar));
    bar->addStretch(1);
    column->addWidget(topBar);
    connect(&router, &AppRouter::showPrivacyChanged, this, &SettingsSceneRoot::showContent);
    showContent();
}

void SettingsSceneRoot::showContent()
{
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content->setParent(nullptr);
    }
    m_content = m_router.showPrivacy() ? m_makePrivacyView(this) : m_makeSettingsView(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content, 1);
    m_content->show();
}

SettingsSceneRoot *SettingsSceneRoot::forApplication(TavroApp &app, Factory makePrivacyView, QWidget *parent)
{
    auto makeSettingsView = [&app](QWidget *parent) {
        SettingsView::Environment environment = SettingsView::environment(app, app.settingsRouter());
        // The settings window shows no Account tab of its own: the main window opens on it.
        environment.openAccount = [&app] {
            if (const auto open = app.appState().openMainWindow())
                open(AppRouter::Tab::account);
        };
        return new SettingsView(std::move(environment), SettingsSection::shortcuts, parent);
    };
    return new SettingsSceneRoot(app.settingsRouter(), makeSettingsView, std::move(makePrivacyView), parent);
}
