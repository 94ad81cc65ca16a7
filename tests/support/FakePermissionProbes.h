#pragma once

#include "Core/Permissions/PermissionsManager.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/AppRelauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/SpeechModelProbe.h"
#include "Platform/SystemSettingsLinks.h"
#include "support/FakeClock.h"

#include <QList>
#include <QMetaObject>
#include <QStringList>

// In-memory doubles of what the permission checks ask of the system. Each may write what it was
// asked into a shared journal, so a test sees the order of calls across them.

class FakeMicrophoneProbe final : public MicrophoneProbe
{
public:
    bool opens = false;
    // What is missing while no microphone opens.
    Availability missing = Availability::noMicrophone;
    QStringList *journal = nullptr;
    int checks = 0; // how often the device was tried
    Availability availability() override
    {
        ++checks;
        if (journal)
            journal->append(u"microphone"_qs);
        return opens ? Availability::microphone : missing;
    }

    // As the sound server tells of a change: the watchers' calls are queued to their contexts.
    void tell()
    {
        for (const Watcher *watcher : std::as_const(watchers))
            QMetaObject::invokeMethod(watcher->context, watcher->changed, Qt::QueuedConnection);
    }
    std::unique_ptr<Watch> watch(QObject *context, std::function<void()> changed) override
    {
        return std::make_unique<Watcher>(*this, context, std::move(changed));
    }

    struct Watcher final : Watch
    {
        Watcher(FakeMicrophoneProbe &probe, QObject *context, std::function<void()> changed)
            : probe(probe)
            , context(context)
            , changed(std::move(changed))
        {
            probe.watchers.append(this);
        }
        ~Watcher() override { probe.watchers.removeOne(this); }
        FakeMicrophoneProbe &probe;
        QObject *context;
        std::function<void()> changed;
    };
    QList<const Watcher *> watchers;
};

class FakeSpeechModelProbe final : public SpeechModelProbe
{
public:
    bool installed = false;
    QStringList *journal = nullptr;
    bool isModelInstalled() override
    {
        if (journal)
            journal->append(u"speech model"_qs);
        return installed;
    }
};

class FakeAccessibilityProbe final : public AccessibilityProbe
{
public:
    bool trusted = false;
    int requests = 0;
    QStringList *journal = nullptr;
    bool isTrusted() override
    {
        if (journal)
            journal->append(u"accessibility"_qs);
        return trusted;
    }
    bool requestTrust() override
    {
        if (journal)
            journal->append(u"accessibility request"_qs);
        ++requests;
        return trusted;
    }
};

class FakeSettingsLinks final : public SystemSettingsLinks
{
public:
    QList<Pane> opened;
    QStringList *journal = nullptr;
    // False: this desktop has no settings tool (the request is still recorded).
    bool toolInstalled = true;
    bool open(Pane pane) override
    {
        if (journal)
            journal->append(u"settings %1"_qs.arg(int(pane)));
        opened.append(pane);
        return toolInstalled;
    }
};

class FakeRelauncher final : public AppRelauncher
{
public:
    std::optional<QString> launchError;
    int launches = 0;
    int terminations = 0;
    QStringList *journal = nullptr;
    std::optional<QString> launchNewInstance() override
    {
        if (journal)
            journal->append(u"launch"_qs);
        ++launches;
        return launchError;
    }
    void terminate() override
    {
        if (journal)
            journal->append(u"terminate"_qs);
        ++terminations;
    }
};

// Every double a permissions manager works through, with the settings it is given.
struct FakePermissionServices
{
    FakeClock clock;
    FakeMicrophoneProbe microphone;
    FakeSpeechModelProbe speechModel;
    FakeAccessibilityProbe accessibility;
    FakeSettingsLinks links;
    FakeRelauncher relauncher;

    PermissionsManager::Environment environment(UserDefaults &defaults)
    {
        return { &defaults, &microphone, &speechModel, &accessibility, &links, &relauncher, &clock };
    }
};
