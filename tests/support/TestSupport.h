#pragma once
// Shared helpers of every test program: fixture paths, temporary folders, image
// comparison. The test main creates an offscreen QApplication and installs a
// message fake, so no test ever blocks on a modal box.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace testsupport {

// Committed fixtures of this repository (tests/fixtures/...).
QString fixturePath(const QString& relative);
// The build tree (build/), e.g. to find build/bin/brevant-send.
QString binaryDir();

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Fraction of pixels whose channels differ by more than tolerance (0..255).
double imageDifference(const QImage& a, const QImage& b, int tolerance = 8);

} // namespace testsupport
