// Gallery entries of the small shared pieces: the accessibility restart hint and a flow layout
// of chips.

#include "Gallery.h"

#include "Core/Permissions/PermissionsManager.h"
#include "Foundation/UserDefaults.h"
#include "Utilities/AccessibilityRestartHint.h"
#include "Utilities/Brand.h"
#include "Utilities/Chip.h"
#include "Utilities/FlowLayout.h"
#include "support/FakePermissionProbes.h"

#include <QTemporaryDir>

using namespace Gallery;

namespace {

// The probes the hint's permissions manager asks; they live as long as the gallery.
struct Probes : FakePermissionServices
{
    // Declared before defaults, whose initialiser asks it for a path: members are built in this
    // order and destroyed in reverse, so the folder also outlasts the settings.
    QTemporaryDir dir;
    UserDefaults defaults { dir.filePath(u"settings.json"_qs) };
};

// Built on the first call and shared from then on.
Probes &probes()
{
    static Probes shared;
    return shared;
}

const Registrar registrar([] {
    add(u"restarthint"_qs, u"awaiting"_qs, [] {
        Probes &p = probes();
        auto *permissions = new PermissionsManager(p.environment(p.defaults));
        // Done before the hint is built, so that the hint starts out awaiting the permission.
        permissions->openAccessibilitySettings();
        auto *hint = new AccessibilityRestartHint(*permissions, Brand::body);
        // The hint needs the manager in its constructor, so the manager can be parented only
        // afterwards; from here it is deleted with the hint.
        permissions->setParent(hint);
        hint->setFixedWidth(380);
        return backdrop(Brand::paper, hint);
    });

    add(u"flowlayout"_qs, u"wrapped"_qs, [] {
        auto *host = new QWidget;
        auto *flow = new FlowLayout(8, host);
        const std::pair<const char *, QColor> chips[] = { { "Professional", Brand::sky }, { "Casual", Brand::blush },
            { "Executive", Brand::violetSoft }, { "Creative", Brand::mint }, { "Word for word", Brand::white },
            { "Meeting notes", Brand::track }, { "Email", Brand::sky } };
        for (const auto &[text, colour] : chips)
            flow->addWidget(new Chip(QString::fromUtf8(text), std::nullopt, colour, Brand::ink, 13));
        host->setFixedWidth(300);
        // The height depends on how the chips wrap at 300 pixels, so it is asked for after the
        // last chip is added.
        host->setFixedHeight(flow->heightForWidth(300));
        return backdrop(Brand::paper, host);
    });
});
} // namespace
