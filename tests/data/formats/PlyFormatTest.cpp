// PLY files: ASCII meshes, binary point files of both byte orders with their
// extra properties, and the files that must be refused with a reason (not PLY,
// cut short, face indices outside the vertices, counts beyond the file).
#include "data/formats/PlyFormat.h"
#include "data/formats/PlyReader.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace ply;

namespace {

// A square of four corners split along its diagonal into two triangles. A vertex row is x, y, z,
// red; a face row starts with its own count, so "3 0 1 2" is three indices: 0, 1 and 2.
const char* const kMesh = "ply\nformat ascii 1.0\ncomment made by hand\nelement vertex 4\n"
                          "property float x\nproperty float y\nproperty float z\nproperty uchar red\n"
                          "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
                          "0 0 0 255\n10 0 0 0\n10 10 5 0\n0 10 5 0\n3 0 1 2\n3 0 2 3\n";

// Appends exactly sizeof(T) bytes with no padding, as the rows of a binary PLY are packed. Callers
// must name T: a bare 900 would be an int and take four bytes where the header declares a two-byte
// ushort.
template <typename T>
void put(QByteArray& out, T v, bool big)
{
    char raw[sizeof(T)];
    if (big)
        qToBigEndian(v, raw);
    else
        qToLittleEndian(v, raw);
    out.append(raw, sizeof(T));
}

// Each row is 8 + 8 + 4 + 2 = 22 bytes and must follow the order and types of the property lines
// in the header. The coordinates are exact in binary, so the tests may compare them with ==.
QByteArray binaryPoints(bool big)
{
    QByteArray b = QByteArray("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                   " 1.0\nelement vertex 2\nproperty double x\nproperty double y\nproperty float z\n"
                   "property ushort intensity\nend_header\n";
    put<double>(b, 100.5, big);
    put<double>(b, -20.25, big);
    put<float>(b, 3.5f, big);
    put<quint16>(b, 900, big);
    put<double>(b, 101.5, big);
    put<double>(b, -21.25, big);
    put<float>(b, 4.0f, big);
    // Above 32767, so a reader that took ushort as signed would give -536.
    put<quint16>(b, 65000, big);
    return b;
}

} // namespace

TEST(PlyParse, AsciiMeshAndBinaryPointsOfBothByteOrders)
{
    const ParseResult mesh = parsePly(kMesh);
    ASSERT_TRUE(mesh.error.isEmpty()) << mesh.error.toStdString();
    // The coordinates lie flat, three to a vertex: 4 * 3 = 12.
    EXPECT_EQ(mesh.model.xyz.size(), 12);
    EXPECT_EQ(mesh.model.faces, (QList<QList<int>>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(mesh.model.vertexProperties, QStringList{"red"});
    EXPECT_EQ(mesh.model.comments, QStringList{"made by hand"});

    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big endian" : "little endian");
        const ParseResult pts = parsePly(binaryPoints(big));
        ASSERT_TRUE(pts.error.isEmpty()) << pts.error.toStdString();
        EXPECT_EQ(pts.model.xyz, (QList<double>{100.5, -20.25, 3.5, 101.5, -21.25, 4.0}));
        // One inner list per vertex, holding only what is not x, y or z.
        EXPECT_EQ(pts.model.properties, (QList<QList<double>>{{900}, {65000}}));
        EXPECT_TRUE(pts.model.faces.isEmpty());
    }
}

TEST(PlyParse, RefusedFilesSayWhy)
{
    // Loses the last intensity and one byte of z: 19 of the second row's 22 bytes remain.
    QByteArray cut = binaryPoints(false);
    cut.chop(3);
    // In order: empty, wrong first word, no format line, y missing, y not a number, face index 1
    // where only vertex 0 exists, a count with no rows behind it, no x and y, an unknown format,
    // and the cut binary file.
    const QByteArray bad[] = {
        "",
        "solid stl\n",
        "ply\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1\n",
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 y\n",
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n1 2\n3 0 0 1\n",
        "ply\nformat ascii 1.0\nelement vertex 99999999999\nproperty float x\nproperty float y\nend_header\n",
        "ply\nformat ascii 1.0\nelement vertex 1\nproperty float z\nend_header\n1\n",
        "ply\nformat binary_middle_endian 1.0\nend_header\n",
        cut,
    };
    for (const QByteArray& text : bad) {
        SCOPED_TRACE(text.left(80).toStdString());
        const ParseResult r = parsePly(text);
        EXPECT_FALSE(r.error.isEmpty());
        // Some of these fail late: the face case has already passed a good vertex row. Even then
        // no half-read coordinates may come back with the error.
        EXPECT_TRUE(r.model.xyz.isEmpty());
    }
}

TEST(PlyLayer, MeshIsOneMultipatchAndPointsCarryTheirProperties)
{
    const auto mesh = buildPlyLayer(parsePly(kMesh).model, QStringLiteral("m"), QStringLiteral("/tmp/m.ply"));
    EXPECT_EQ(mesh->ClassName(), QStringLiteral("TGIS_LayerPLY"));
    ASSERT_EQ(mesh->ShapeCount(), 1);
    EXPECT_EQ(mesh->ShapeAt(0)->ShapeType(), TGIS_ShapeType::MultiPatch);
    // Each face becomes a part of the single shape, so two triangles give two parts.
    EXPECT_EQ(mesh->ShapeAt(0)->GetNumParts(), 2);
    EXPECT_DOUBLE_EQ(mesh->Extent().XMax, 10.0);

    const auto points = buildPlyLayer(parsePly(binaryPoints(false)).model, QStringLiteral("p"), QString());
    ASSERT_EQ(points->ShapeCount(), 2);
    EXPECT_EQ(points->ShapeAt(1)->ShapeType(), TGIS_ShapeType::Point);
    // The extra property is found as a field under its name from the header.
    EXPECT_DOUBLE_EQ(points->ShapeAt(1)->GetField(QStringLiteral("intensity")).toDouble(), 65000.0);
    EXPECT_TRUE(points->IsReadOnly());
}
