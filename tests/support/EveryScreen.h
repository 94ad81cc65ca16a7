#pragma once

#include "App/AppRouter.h"
#include "App/TavroApp.h"
#include "Features/MainWindow/MainWindow.h"
#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/OnboardingView.h"
#include "Features/Scenes/TavroScenes.h"
#include "Models/DictationSession.h"
#include "Models/ModelContext.h"
#include "support/TavroAppRig.h"

#include <QTest>

#include <functional>

// The real application's main window over three stored dictations, shown in turn on each setup
// step, each tab and a dictation's detail, for tests that look at every screen the same way.
class EveryScreen
{
public:
    explicit EveryScreen(TavroAppRig &rig)
        : m_app(rig.launch())
        , m_scenes(m_app, {})
    {
        m_scenes.launch();
        m_exposed = QTest::qWaitForWindowExposed(&window());
        ModelContext &stored = context();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i) {
            const QUuid id = QUuid::createUuid();
            if (i == 0)
                m_first = id;
            stored.insert(std::make_shared<DictationSession>(id, now.addSecs(-600 * (i + 1)),
                u"note %1 about the budget"_qs.arg(i), u"Note %1 about the budget."_qs.arg(i), std::nullopt,
                OutputMode::clean, std::nullopt, u"Mail"_qs, 1.0, std::nullopt, std::nullopt));
        }
        stored.save();
    }

    TavroApp &app() const { return m_app; }
    MainWindow &window() const { return m_scenes.mainWindow(); }
    ModelContext &context() const { return *m_app.appState().modelContext(); }

    // Shows each screen in turn and hands `look` its name: the six setup steps, then (setup done)
    // every tab, then the History tab with the newest dictation open.
    void walk(const std::function<void(const QString &)> &look)
    {
        QVERIFY(m_exposed);
        auto *setup = qobject_cast<OnboardingView *>(window().contentView());
        QVERIFY(setup);
        for (int step = 0; step < OnboardingFlow::totalSteps; ++step) {
            setup->flow().setCurrentStep(step);
            look(u"setup step %1"_qs.arg(step + 1));
        }
        m_app.appState().setHasCompletedOnboarding(true);
        for (const AppRouter::Tab tab : allCases<AppRouter::Tab>()) {
            m_app.router().setTab(tab);
            look(rawValue(tab));
        }
        m_app.router().setTab(AppRouter::Tab::history);
        m_app.router().setSelectedSessionID(m_first);
        look(u"History, a session"_qs);
    }

private:
    TavroApp &m_app;
    TavroScenes m_scenes;
    QUuid m_first;
    bool m_exposed = false;
};
