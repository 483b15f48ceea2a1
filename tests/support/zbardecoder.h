#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>

namespace velt::test {

// Reads the QR code in an image with zbarimg (Debian zbar-tools), a decoder
// none of our code went into. Returns the symbol's bytes as they are; on
// failure an empty array and the reason in *failure.
QByteArray decodeQrWithZbar(const QImage& image, QString* failure);

// A grid drawn as a QR code scanner expects it: black modules of `scale`
// pixels on white, with a quiet zone of `quiet` modules around.
template<class Grid>
QImage drawQrGrid(const Grid& code, int quiet = 4, int scale = 4)
{
    const int side = (code.size() + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code.size(); ++y) {
        for (int x = 0; x < code.size(); ++x) {
            if (!code.module(x, y))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* line = image.scanLine((y + quiet) * scale + dy);
                std::fill_n(line + (x + quiet) * scale, scale, uchar(0));
            }
        }
    }
    return image;
}

} // namespace velt::test
