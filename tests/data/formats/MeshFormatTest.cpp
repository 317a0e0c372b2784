// OBJ and STL meshes: faces by 1-based and negative indices, ASCII and binary
// STL, and the files that must be refused with a reason.
#include "data/formats/MeshFormat.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Builds the binary layout: an 80-byte header, a little-endian count, then 50 bytes per triangle
// (twelve floats and two attribute bytes). Two triangles therefore take 84 + 2 * 50 = 184 bytes.
// Triangle t is shifted by t along x, which lets a test tell the triangles apart.
QByteArray binaryStl(quint32 triangles, bool chopped = false)
{
    QByteArray b(80, ' ');
    char raw[4];
    qToLittleEndian<quint32>(triangles, raw);
    b.append(raw, 4);
    for (quint32 t = 0; t < triangles; ++t) {
        const float v[12] = {0, 0, 1, float(t), 0, 0, float(t) + 1, 0, 0, float(t), 1, 2};
        for (float f : v) {
            qToLittleEndian<float>(f, raw);
            b.append(raw, 4);
        }
        b.append(2, '\0');
    }
    // Cutting ten bytes leaves the count promising more than the data holds: 224 bytes instead of
    // 234 for three triangles.
    if (chopped)
        b.chop(10);
    return b;
}

} // namespace

TEST(MeshParse, ObjFacesWithEveryIndexForm)
{
    const ply::ParseResult r = mesh::parseObj("# cube part\no part\nv 0 0 0\nv 1 0 0\nv 1 1 0.5\nv 0 1 0.5\n"
                                              "vt 0 0\nvn 0 0 1\nf 1 2 3\nf 1/1/1 3/1/1 4/1/1\nf -4 -3 -1\n");
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.model.xyz.size(), 12);
    // Indices come out 0-based. With four vertices read, -4 -3 -1 means 0, 1, 3, and of 3/1/1 the
    // first number alone is kept.
    EXPECT_EQ(r.model.faces, (QList<QList<int>>{{0, 1, 2}, {0, 2, 3}, {0, 1, 3}}));
}

TEST(MeshParse, StlAsciiAndBinary)
{
    const ply::ParseResult a = mesh::parseStl("solid s\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
                                              "   vertex 1 0 0\n   vertex 0 1 2.5\n  endloop\n endfacet\nendsolid s\n");
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.model.faces.size(), 1);
    EXPECT_DOUBLE_EQ(a.model.xyz[8], 2.5);

    // A binary file may start with "solid" too: its size decides.
    QByteArray b = binaryStl(2);
    // Five bytes replace five, so the length still agrees with the triangle count.
    b.replace(0, 5, "solid");
    const ply::ParseResult r = mesh::parseStl(b);
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.model.faces.size(), 2);
    // Corners are not merged: 2 triangles * 3 corners * 3 coordinates.
    EXPECT_EQ(r.model.xyz.size(), 18);
    EXPECT_DOUBLE_EQ(r.model.xyz[9 + 3], 2.0); // second triangle, second vertex x
}

TEST(MeshParse, RefusedFilesSayWhy)
{
    // Index 0 is refused because counting starts at 1, and -9 because it reaches back before the
    // first of three vertices.
    const QByteArray badObj[] = {"", "v 1 2\n", "v 0 0 0\nv 1 0 0\nv 1 1 1\nf 1 2 4\n", "v 0 0 0\nf 0 1 1\n",
                                 "v a b c\n", "v 0 0 0\nv 1 1 1\nv 2 2 2\nf -9 1 2\n"};
    for (const QByteArray& text : badObj) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(mesh::parseObj(text).error.isEmpty());
    }
    const QByteArray badStl[] = {"", "hello", binaryStl(3, true), "solid s\nendsolid\n",
                                 "solid s\nfacet\nouter loop\nvertex 1 x 3\n"};
    for (const QByteArray& text : badStl) {
        SCOPED_TRACE(text.left(40).toStdString());
        const ply::ParseResult r = mesh::parseStl(text);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.model.faces.isEmpty());
    }
}
