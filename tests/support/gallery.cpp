#include "support/gallery.h"

#include "veltui/theme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace velt::test {

void applyGalleryTheme()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        qFatal("applyGalleryTheme: needs a QApplication");
    velt::applyTheme(*app);
}

QString galleryThemeName()
{
    return velt::isDark() ? QStringLiteral("dark") : QStringLiteral("light");
}

QString galleryDir()
{
    const QString dir = QStringLiteral(VELT_GALLERY_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString saveGalleryImage(QWidget& widget, const QString& name, int margin)
{
    if (!widget.testAttribute(Qt::WA_Resized))
        widget.resize(widget.sizeHint());
    widget.ensurePolished();
    QImage image(widget.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    image.fill(velt::tokens::bg);
    {
        QPainter painter(&image);
        widget.render(&painter, QPoint(margin, margin));
    }
    const QString path = galleryDir() + QLatin1Char('/') + name + QLatin1Char('-') + galleryThemeName()
        + QStringLiteral(".png");
    if (!image.save(path))
        return {};
    return path;
}

QString saveShownGalleryImage(QWidget& window, const QString& name)
{
    if (!window.isVisible()) {
        // At its own size: adjustSize() would keep it within the small
        // offscreen screen.
        window.resize(window.sizeHint());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
    }
    QCoreApplication::processEvents();
    return saveGalleryImage(window, name, 0);
}

} // namespace velt::test
