#include "motion/qrpixmap.h"

#include "motion/qrcode.h"

#include <QImage>
#include <QPainter>

#include <exception>

namespace quorvex {

QPixmap makeQrPixmap(const QString& text, int targetSize)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        const QrCode code = QrCode::encodeSegments(
            QrSegment::makeSegments(utf8.constData()), QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        const int moduleSize = qMax(1, targetSize / code.size());
        QImage image(moduleSize * code.size(), moduleSize * code.size(), QImage::Format_RGB32);
        if (image.isNull())
            return QPixmap();
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (int y = 0; y < code.size(); ++y) {
            for (int x = 0; x < code.size(); ++x) {
                if (code.module(x, y))
                    painter.drawRect(x * moduleSize, y * moduleSize, moduleSize, moduleSize);
            }
        }
        painter.end();
        return QPixmap::fromImage(image);
    } catch (const std::exception&) {
        return QPixmap();
    }
}

} // namespace quorvex
