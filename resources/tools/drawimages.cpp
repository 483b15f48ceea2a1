// Draws the theme's small images and the logo into the resources folder:
//   velt-draw-images <path to resources>
// Run it once after changing a drawing and commit the PNG files it writes;
// the build embeds the committed files and does not run this program.

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

bool save(const QString& folder, const QString& name, QSize size, const Draw& draw)
{
    for (int scale : {1, 2}) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        const QString file = folder + QLatin1Char('/') + name
            + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
        if (!image.save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

Draw chevron(QColor colour, bool up)
{
    return [colour, up](QPainter& p) {
        QPen pen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const double top = 1.25, bottom = 4.75;
        QPainterPath path;
        path.moveTo(1.25, up ? bottom : top);
        path.lineTo(5.0, up ? top : bottom);
        path.lineTo(8.75, up ? bottom : top);
        p.drawPath(path);
    };
}

void checkMark(QPainter& p)
{
    p.setPen(QPen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(3.6, 7.3);
    path.lineTo(6.0, 9.7);
    path.lineTo(10.6, 4.6);
    p.drawPath(path);
}

void radioDot(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(5, 5), 3, 3);
}

// The logo: a red mark (a steering wheel cut out of a rounded square) and
// the name in neutral black. The title bar and sidebar recolour the neutral
// parts to the theme's ink and crop to the red mark for the small version,
// so the name must stay unsaturated and the mark clearly red.
bool drawLogo(const QString& folder)
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Geist-SemiBold.ttf"));
    if (id < 0) {
        std::fprintf(stderr, "cannot load the Geist font\n");
        return false;
    }
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(92);
    font.setLetterSpacing(QFont::PercentageSpacing, 96);
    const QString name = QStringLiteral("drovane");
    const QColor red(0xE5, 0x26, 0x2B);
    const QColor neutral(0x11, 0x11, 0x11);

    const int markSide = 120;
    const int gap = 26;
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(name);
    const int width = markSide + gap + int(std::ceil(ink.right())) + 4;
    const int height = markSide;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRoundedRect(QRectF(0, 0, markSide, markSide), 28, 28);

    // Steering wheel: rim, a horizontal spoke and a lower spoke.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    const QPointF c(markSide / 2.0, markSide / 2.0);
    const double rim = 36, stroke = 11;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, stroke));
    p.drawEllipse(c, rim, rim);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(c.x() - rim, c.y() - 2 - stroke / 2, 2 * rim, stroke), 2, 2);
    p.drawRoundedRect(QRectF(c.x() - stroke / 2, c.y(), stroke, rim), 2, 2);
    p.drawEllipse(c + QPointF(0, -2), 13, 13);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    p.setFont(font);
    p.setPen(neutral);
    const double baseline = (height - ink.height()) / 2.0 - ink.top();
    p.drawText(QPointF(markSide + gap, baseline), name);
    p.end();

    // Antialiased edges come back with rounding errors in their hue; give
    // every pixel its part's exact colour so only the alpha varies.
    QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        for (int x = 0; x < flat.width(); ++x) {
            const QColor c = flat.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            QColor pure = c.hsvSaturationF() >= 0.3f ? red : neutral;
            pure.setAlpha(c.alpha());
            flat.setPixelColor(x, y, pure);
        }
    }
    const QString file = folder + QStringLiteral("/drovane-logo.png");
    if (!flat.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString theme = root + QStringLiteral("/theme");
    const QColor slate(0x5B, 0x66, 0x75); // ink2
    const QColor faint(0xB5, 0xC0, 0xCD);

    const bool ok = save(theme, QStringLiteral("chevron-down"), QSize(10, 6), chevron(slate, false))
        && save(theme, QStringLiteral("chevron-down-disabled"), QSize(10, 6), chevron(faint, false))
        && save(theme, QStringLiteral("chevron-up"), QSize(10, 6), chevron(slate, true))
        && save(theme, QStringLiteral("check"), QSize(14, 14), checkMark)
        && save(theme, QStringLiteral("radio-dot"), QSize(10, 10), radioDot)
        && drawLogo(root + QStringLiteral("/images"));
    return ok ? 0 : 1;
}
