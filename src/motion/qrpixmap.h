#pragma once

#include <QPixmap>
#include <QString>

namespace quorvex {

// A QR code of the UTF-8 text (level M or higher, automatic version and
// mask): black square modules of the largest whole pixel size that fits
// targetSize (at least 1), on white, with a white quiet zone of quietModules
// modules around (outside targetSize). A null pixmap when the text cannot be
// encoded.
QPixmap makeQrPixmap(const QString& text, int targetSize, int quietModules = 0);

// The quiet zone a scanner needs around a code, in modules.
inline constexpr int kQrQuietModules = 4;

} // namespace quorvex
