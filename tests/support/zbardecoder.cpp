#include "support/zbardecoder.h"

#include <QProcess>
#include <QTemporaryDir>

namespace velt::test {

QByteArray decodeQrWithZbar(const QImage& image, QString* failure)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("symbol.png"));
    if (!dir.isValid() || !image.save(file)) {
        *failure = QStringLiteral("cannot write %1").arg(file);
        return {};
    }
    QProcess zbar;
    zbar.start(QStringLiteral(ZBARIMG_PATH), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!zbar.waitForFinished(60000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0) {
        *failure = QStringLiteral("zbarimg read no symbol (exit %1): %2")
                       .arg(zbar.exitCode())
                       .arg(QString::fromLocal8Bit(zbar.readAllStandardError()));
        return {};
    }
    QByteArray out = zbar.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1); // zbarimg ends each symbol with a line feed
    return out;
}

} // namespace velt::test
