// Renders every registered gallery entry offscreen into the folder given as the first argument:
// <screen>-<state>.png at scale 1 and <screen>-<state>@2x.png at scale 2. Animations are pinned
// and run to their end. Exits with 1 when an entry cannot be built or draws nothing.

#include "Gallery.h"

#include "Utilities/Animation.h"
#include "Utilities/BrandFont.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace {
// The image is sized in physical pixels and the ratio maps the widget's own coordinates onto them:
// a 1100 by 720 widget at scale 2 gives a 2200 by 1440 image with the same layout, drawn finer.
QImage render(QWidget *widget, qreal scale)
{
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised memory, so without this fill unpainted areas would come out
    // as noise and isBlank could miss an empty picture.
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// Blank means one uniform colour, whatever that colour is, so a plain filled background counts as
// blank too. The image must have at least one pixel, which main's empty-size check ensures.
bool isBlank(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tavro_gallery OUTPUT_DIR [NAME_FILTER]\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!out.mkpath(u"."_qs)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 2;
    }
    // The pattern is unanchored and an empty one matches every name: "hover" picks voices-hover.
    // An invalid pattern matches nothing, so the run ends with no images and exit code 1.
    const QRegularExpression filter(args.size() > 2 ? args.at(2) : QString());
    AnimationClock::shared().pin();
    if (!BrandFont::isAvailable())
        std::fprintf(stderr, "warning: the brand typeface did not register; drawing with the fallback\n");

    int failures = 0;
    int written = 0;
    for (const Gallery::Entry &entry : Gallery::entries()) {
        const QString name = entry.screen + u'-' + entry.state;
        if (!filter.match(name).hasMatch())
            continue;
        std::unique_ptr<QWidget> widget(entry.make ? entry.make() : nullptr);
        if (!widget) {
            std::fprintf(stderr, "FAIL %s: no widget\n", qPrintable(name));
            ++failures;
            continue;
        }
        // Must be set before show(), which then does its layout and show handling without putting
        // a window on a screen.
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->adjustSize();
        widget->show();
        QApplication::processEvents();
        AnimationClock::shared().advance(1000);
        // Runs after the first advance, so the hook acts on a screen whose opening animations have
        // moved on. The second advance does the same for what the hook started, except on a frozen
        // widget, which keeps its moment.
        if (entry.afterShow)
            entry.afterShow(widget.get());
        if (!Gallery::isFrozen(widget.get()))
            AnimationClock::shared().advance(1000);
        // Work a screen started in the background (a word count) is done and shown, and the
        // layout it changed is redone, before the picture is taken.
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        QApplication::processEvents();
        if (widget->size().isEmpty()) {
            std::fprintf(stderr, "FAIL %s: empty size\n", qPrintable(name));
            ++failures;
            continue;
        }
        for (const qreal scale : { 1.0, 2.0 }) {
            const QImage image = render(widget.get(), scale);
            const QString file = out.filePath(name + (scale > 1 ? u"@2x.png"_qs : u".png"_qs));
            if (isBlank(image)) {
                std::fprintf(stderr, "FAIL %s: draws nothing\n", qPrintable(name));
                ++failures;
                // Leaves the scale loop, so an entry adds at most one failure, even if its scale 1
                // picture was already written.
                break;
            }
            if (!image.save(file)) {
                std::fprintf(stderr, "FAIL %s: cannot write %s\n", qPrintable(name), qPrintable(file));
                ++failures;
                break;
            }
            ++written;
        }
    }
    std::printf("%d images written to %s, %d failures\n", written, qPrintable(out.path()), failures);
    // A filter that matches no entry fails the run too, as nothing was written.
    return failures == 0 && written > 0 ? 0 : 1;
}
