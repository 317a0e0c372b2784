/*
 * Reads OBJ and STL bytes into one flat list of coordinates, three per vertex, and a list of faces
 * holding 0-based vertex indices. Both parsers work through the input once and append as they go,
 * so the number of vertices so far is the size of the coordinate list divided by three. Bad text
 * input throws a Fault, which the parser catches and turns into a result with only an error, so a
 * half-read model never reaches the caller.
 */
#include "data/formats/MeshFormat.h"

#include <QtEndian>

#include <cmath>

namespace mesh {
namespace {

struct Fault {
    QString text;
};

double number(const QByteArray& w, int line)
{
    bool ok = false;
    const double v = w.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw Fault{QStringLiteral("%1 行目: 数値ではない値 \"%2\" があります").arg(line).arg(QString::fromLatin1(w.left(40)))};
    return v;
}

ply::ParseResult finish(ply::PlyModel model)
{
    ply::ParseResult r;
    r.model = std::move(model);
    return r;
}

ply::ParseResult refused(const QString& why)
{
    ply::ParseResult r;
    r.error = why;
    return r;
}

} // namespace

ply::ParseResult parseObj(QByteArrayView bytes)
{
    ply::PlyModel m;
    try {
        int lineNo = 0;
        for (const QByteArray& raw : QByteArray(bytes.data(), bytes.size()).split('\n')) {
            ++lineNo;
            // simplified() removes the carriage return of Windows line ends and joins runs of
            // blanks. Splitting an empty line still gives one empty word, so w[0] exists.
            const QList<QByteArray> w = raw.simplified().split(' ');
            if (w.isEmpty() || w[0].isEmpty() || w[0].startsWith('#'))
                continue;
            if (w[0] == "v") {
                if (w.size() < 4)
                    throw Fault{QStringLiteral("%1 行目: 頂点は 3 つの数値です").arg(lineNo)};
                m.xyz << number(w[1], lineNo) << number(w[2], lineNo) << number(w[3], lineNo);
            } else if (w[0] == "f") {
                const qsizetype count = m.xyz.size() / 3;
                QList<int> face;
                for (qsizetype i = 1; i < w.size(); ++i) {
                    bool ok = false;
                    // Only the part before the first slash counts. With 4 vertices read so far,
                    // "1/7/2" gives index 0, "-1" gives 3, and "5" is refused, so a face can refer
                    // only to vertices above it.
                    const qint64 n = w[i].split('/').first().toLongLong(&ok);
                    const qint64 index = n < 0 ? count + n : n - 1;
                    if (!ok || n == 0 || index < 0 || index >= count)
                        throw Fault{QStringLiteral("%1 行目: 面の頂点番号 %2 が頂点の数 %3 を超えています")
                                        .arg(lineNo)
                                        .arg(QString::fromLatin1(w[i].left(20)))
                                        .arg(count)};
                    face << int(index);
                }
                // Faces with fewer than three corners are dropped without an error.
                if (face.size() >= 3)
                    m.faces << face;
            }
        }
    } catch (const Fault& f) {
        return refused(f.text);
    }
    if (m.xyz.isEmpty())
        return refused(QStringLiteral("OBJ の頂点がありません"));
    return finish(std::move(m));
}

ply::ParseResult parseStl(QByteArrayView bytes)
{
    ply::PlyModel m;
    // A binary file is known by its exact length: 84 bytes plus 50 per triangle, so 2 triangles
    // need 184. This comes before the "solid" test because a binary header may start with that
    // word too.
    const bool binarySize =
        bytes.size() >= 84 && qsizetype(qFromLittleEndian<quint32>(bytes.data() + 80)) * 50 + 84 == bytes.size();
    if (binarySize) {
        const quint32 n = qFromLittleEndian<quint32>(bytes.data() + 80);
        m.xyz.reserve(qsizetype(n) * 9);
        for (quint32 t = 0; t < n; ++t) {
            // The extra 12 bytes skip the stored normal; the corners of the second triangle start
            // at 84 + 50 + 12 = 146.
            const char* at = bytes.data() + 84 + qsizetype(t) * 50 + 12;
            QList<int> face;
            for (int k = 0; k < 3; ++k) {
                // Vertices are not merged: every corner gets a new index, even where triangles
                // share a point.
                face << int(m.xyz.size() / 3);
                for (int c = 0; c < 3; ++c) {
                    const float v = qFromLittleEndian<float>(at + (k * 3 + c) * 4);
                    if (!std::isfinite(v))
                        return refused(QStringLiteral("三角形 %1 の座標が数値ではありません").arg(t + 1));
                    m.xyz << double(v);
                }
            }
            m.faces << face;
        }
        return finish(std::move(m));
    }
    if (!bytes.startsWith(QByteArrayView("solid")))
        return refused(QStringLiteral("STL ファイルではありません"));
    try {
        int lineNo = 0;
        QList<int> face;
        for (const QByteArray& raw : QByteArray(bytes.data(), bytes.size()).split('\n')) {
            ++lineNo;
            const QList<QByteArray> w = raw.simplified().split(' ');
            if (w[0] == "vertex") {
                if (w.size() != 4)
                    throw Fault{QStringLiteral("%1 行目: 頂点は 3 つの数値です").arg(lineNo)};
                face << int(m.xyz.size() / 3);
                m.xyz << number(w[1], lineNo) << number(w[2], lineNo) << number(w[3], lineNo);
            } else if (w[0] == "endloop") {
                // The loop's end completes the face. Clearing the list afterwards keeps its
                // corners out of the next loop, also when this one was too short to keep.
                if (face.size() >= 3)
                    m.faces << face;
                face.clear();
            }
        }
    } catch (const Fault& f) {
        return refused(f.text);
    }
    if (m.faces.isEmpty())
        return refused(QStringLiteral("STL の三角形がありません"));
    return finish(std::move(m));
}

} // namespace mesh
