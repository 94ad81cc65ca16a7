#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppRouter;
class AuthClient;
class BrandLabel;
class ModelContext;
class PillButton;
class UserDefaults;

// What the privacy page says, decided afresh each time the page is built from the settings as
// they stand.
struct PrivacyFacts
{
    // "cloudAccuracyEnabled" while signed in.
    bool cloudTranscription = false;
    // The on-device recogniser is installed (asked only when cloud transcription is off).
    bool onDevice = false;
    // "shareAnonymousCounts".
    bool sharesCounts = false;
    // "sendCrashReports", which counts only when a reporter address exists.
    bool sendsCrashReports = false;
    // "aiCleanupEnabled" while signed in.
    bool serverRewriting = false;
    bool crashReporterConfigured = false;
    // The build names an account service: without one there is nothing to sign in to.
    bool accountService = true;
    qint64 memoryMiB = 0;
    qint64 sessions = 0;

    // The counts (with an account service to take them) or the crash reports (with a reporter)
    // are shared.
    bool sharing() const { return sharesCountsOut() || (sendsCrashReports && crashReporterConfigured); }
    bool sharesCountsOut() const { return sharesCounts && accountService; }

    struct Headline
    {
        QString symbol;
        QColor symbolColor;
        QString title;
        QString subtitle;
        QColor background;
        bool showsMascot = false;
    };
    Headline headline() const;
    // The text of the right fact tile.
    QString sharingText() const;
    QString voicesText() const;

    struct Detail
    {
        QString icon;
        QString title;
        QString text;
    };
    // The detail tiles, row by row and left to right: five, six with a crash reporter.
    QList<Detail> details() const;
};

// The data-handling page: what stays on this computer and what may leave it, for the settings
// as they stand, beside the memory the process uses and the number of stored sessions. It
// stands in place of a window's settings content while its router's showPrivacy is set; its
// back button (and Escape) clears that flag and nothing else. The page is built again when it
// is shown, when the sign-in state changes and after each save of the store; the settings, the
// recogniser, the reporter and the memory are read at every build.
class PrivacyView final : public QWidget
{
    Q_OBJECT
public:
    // What the page asks of the system; each defaults to the system's own answer.
    struct Sources
    {
        std::function<bool()> runsOnDevice;
        std::function<std::optional<QString>()> crashReporter;
        std::function<qint64()> memoryMiB;
    };

    // All references must outlive the page.
    PrivacyView(AppRouter &router, AuthClient &auth, ModelContext &context, UserDefaults &defaults,
        QWidget *parent = nullptr, Sources sources = {});

    // The facts of the last build.
    const PrivacyFacts &facts() const { return m_facts; }
    PrivacyFacts currentFacts() const;
    PillButton *backButton() const { return m_back; }
    // The detail tiles' titles as built, in order.
    QStringList detailTitles() const;
    // Every text of the page as built, in order (for tests and assistive technology checks).
    QStringList texts() const;
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void back();

    AppRouter &m_router;
    AuthClient &m_auth;
    ModelContext &m_context;
    UserDefaults &m_defaults;
    Sources m_sources;
    PrivacyFacts m_facts;
    QWidget *m_page = nullptr;
    PillButton *m_back = nullptr;
};
