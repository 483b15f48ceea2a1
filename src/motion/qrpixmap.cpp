#include "motion/qrpixmap.h"

#include "motion/qrcode.h"

#include <QImage>
#include <QPainter>

#include <exception>

namespace quorvex {

QPixmap makeQrPixmap(const QString& text, int targetSize, int quietModules)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        const QrCode code = QrCode::encodeSegments(
            QrSegment::makeSegments(utf8.constData()), QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        const int moduleSize = qMax(1, targetSize / code.size());
        const int quiet = qMax(0, quietModules) * moduleSize;
        const int side = moduleSize * code.size() + 2 * quiet;
        QImage image(side, side, QImage::Format_RGB32);
        if (image.isNull())
            return QPixmap();
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int y = 0; y < code.size(); ++y) {
            for (int x = 0; x < code.size(); ++x) {
                if (code.module(x, y))
                    painter.drawRect(quiet + x * moduleSize, quiet + y * moduleSize, moduleSize, moduleSize);
            }
        }
        painter.end();
        return QPixmap::fromImage(image);
    } catch (const std::exception&) {
        return QPixmap();
    }
}

} // namespace quorvex
