// Photo points' logic with no viewer and no widget header: the GPS tags read
// with their references, and the plane zone lists and their codes.
#include "tools/derive/CreatePointFromPictureLogic.h"
#include "tools/derive/CreatePointFromPicturePhotos.h"

#include <gtest/gtest.h>

namespace {

// Checks the reading of GPS tags and the plane zone lists as plain functions. The photographs are
// written with known tags first, then read back into a result that keeps two questions apart:
// whether the file opened, and whether it holds a position. The zone part builds each mode's list
// and parses the code back out of every item, so list and parser are tested as a pair.
TEST(CreatePointFromPictureLogic, ReadsTheGpsTagsWithTheirReferences)
{
    PicturePhotos fx;
    struct Case {
        QString path;
        bool located;
        double lat, lon;
    } cases[] = {
        {fx.tokyo, true, 35.675, 139.75},
        {fx.south, true, -35.675, 139.75},
        {fx.west, true, 35.67, -1.5},
        {fx.untagged, false, 0, 0},
        {fx.zero, false, 0, 0},
        // A position with one of its two values at 0 is not taken as a position.
        {photo(fx.dir.path(), "latitude0.jpg", "0/1 0/1 0/1", "N", "139/1 45/1 0/1", "E"), false, 0, 0},
        {photo(fx.dir.path(), "longitude0.jpg", "35/1 40/1 30/1", "N", "0/1 0/1 0/1", "E"), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const TExifLatLon ll = ReadExifLatLon(c.path);
        EXPECT_TRUE(ll.Opened);
        EXPECT_EQ(ll.Located(), c.located);
        // The two values are dereferenced only for located photographs. S and W make them
        // negative: 1/1 30/1 0/1 with W is -(1 + 30/60) = -1.5.
        if (c.located) {
            EXPECT_NEAR(*ll.Latitude, c.lat, 1e-12);
            EXPECT_NEAR(*ll.Longitude, c.lon, 1e-12);
        }
    }
    EXPECT_FALSE(ReadExifLatLon(fx.dir.filePath("missing.jpg")).Opened);
    const QString text = fx.dir.filePath("note.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    // A text file opens but has no position, unlike the missing file above, which does not open.
    const TExifLatLon plain = ReadExifLatLon(text);
    EXPECT_TRUE(plain.Opened);
    EXPECT_FALSE(plain.Located());
}

TEST(CreatePointFromPictureLogic, ZoneListsAndTheirCodes)
{
    // Modes start at 1, so entry 0 only fills the place. Codes run on without gaps: in mode 3 the
    // item at index 8 is 30161 + 8 = 30169.
    const int first[] = {0, 2443, 6669, 30161};
    for (int mode = 1; mode <= 3; ++mode) {
        const QStringList items = FillPlaneZoneList(mode);
        // The mode 3 list is one zone shorter than the other two.
        ASSERT_EQ(items.size(), mode == 3 ? 18 : 19);
        for (int i = 0; i < items.size(); ++i)
            EXPECT_EQ(ZoneEpsgCode(items[i]).toInt(), first[mode] + i) << items[i].toStdString();
        EXPECT_TRUE(items[8].endsWith(QStringLiteral("神奈川県")));
        EXPECT_TRUE(items[0].startsWith(QStringLiteral(" 1\u3000\u3000")));
    }
    EXPECT_EQ(FillPlaneZoneList(3)[8], QStringLiteral(" 9\u3000\u300030169\u3000 ") +
                                           QStringLiteral("東京都の一部,福島県,栃木県,茨城県,埼玉県,千葉県,群馬県,神奈川県"));
    // An empty item, as when no zone is chosen, gives an empty code.
    EXPECT_EQ(ZoneEpsgCode(QString()), QString());
}

} // namespace
