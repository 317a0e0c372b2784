/*
 * Small helpers for tests: paths from folders fixed at build time, whole-file reading and writing,
 * and a pixel comparison of two images.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>

namespace testsupport {

QString fixturePath(const QString& relative)
{
    return QDir(QStringLiteral(BREVANT_TEST_FIXTURES)).filePath(relative);
}

QString binaryDir()
{
    return QStringLiteral(BREVANT_BINARY_DIR);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Images of unequal size count as wholly different. A pixel counts once however many channels
// differ: with tolerance 8, red 100 against 108 is equal and against 109 differs, and 5 such
// pixels in a 10 x 10 image give 0.05.
double imageDifference(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size())
        return 1.0;
    // One common 32-bit format lets the rows be read as QRgb whatever the images came in.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance ||
                std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance ||
                std::abs(qAlpha(p[col]) - qAlpha(q[col])) > tolerance)
                ++differing;
        }
    }
    const qint64 total = qint64(x.width()) * x.height();
    return total ? double(differing) / double(total) : 0.0;
}

} // namespace testsupport
