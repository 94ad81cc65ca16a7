#pragma once

#include "Core/Permissions/PermissionsManager.h"
#include "Platform/AccessibilityProbe.h"
#include "Platform/AppRelauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/SpeechModelProbe.h"
#include "Platform/SystemSettingsLinks.h"
#include "support/FakeClock.h"

#include <QList>

// In-memory doubles of what the permission checks ask of the system.

class FakeMicrophoneProbe final : public MicrophoneProbe
{
public:
    bool opens = false;
    int checks = 0; // how often the device was tried
    bool inputDeviceOpens() override
    {
        ++checks;
        return opens;
    }
};

class FakeSpeechModelProbe final : public SpeechModelProbe
{
public:
    bool installed = false;
    bool isModelInstalled() override { return installed; }
};

class FakeAccessibilityProbe final : public AccessibilityProbe
{
public:
    bool trusted = false;
    int requests = 0;
    bool isTrusted() override { return trusted; }
    bool requestTrust() override
    {
        ++requests;
        return trusted;
    }
};

class FakeSettingsLinks final : public SystemSettingsLinks
{
public:
    QList<Pane> opened;
    // False: this desktop has no settings tool (the request is still recorded).
    bool toolInstalled = true;
    bool open(Pane pane) override
    {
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
    std::optional<QString> launchNewInstance() override
    {
        ++launches;
        return launchError;
    }
    void terminate() override { ++terminations; }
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
