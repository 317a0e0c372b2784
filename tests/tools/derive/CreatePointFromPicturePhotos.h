#pragma once
// JPEGs tagged by exiv2 for the photo points' tests, with no widget header.
#include "support/TestProgramFolder.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <optional>

inline // A small JPEG with GPS tags written by exiv2: rationals as "n/d n/d n/d"; empty: no tag.
QString photo(const QString& folder, const QString& name, const char* lat, const char* latRef, const char* lon,
              const char* lonRef)
{
    const QString path = QDir(folder).filePath(name);
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::gray);
    EXPECT_TRUE(img.save(path, "JPEG"));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    Exiv2::ExifData data;
    data["Exif.Image.Make"] = "brevant test";
    auto rational = [&](const char* key, const char* text) {
        if (!*text)
            return;
        Exiv2::URationalValue v;
        v.read(text);
        data.add(Exiv2::ExifKey(key), &v);
    };
    rational("Exif.GPSInfo.GPSLatitude", lat);
    rational("Exif.GPSInfo.GPSLongitude", lon);
    if (*latRef)
        data["Exif.GPSInfo.GPSLatitudeRef"] = latRef;
    if (*lonRef)
        data["Exif.GPSInfo.GPSLongitudeRef"] = lonRef;
    image->setExifData(data);
    image->writeMetadata();
    return path;
}

// Photographs in a folder of the test's own (also the program folder's
// parent): tagged in Tokyo, in the south, in the west, untagged and at zero.
struct PicturePhotos {
    QTemporaryDir dir;
    std::optional<testsupport::TestProgramFolder> folder;
    QString tokyo, south, untagged, zero, west;

    PicturePhotos()
    {
        QDir().mkpath(dir.filePath("prog"));
        folder.emplace(dir.filePath("prog"), true);
        tokyo = photo(dir.path(), "tokyo.jpg", "35/1 40/1 30/1", "N", "139/1 45/1 0/1", "E");
        south = photo(dir.path(), "south.JPEG", "35/1 40/1 30/1", "S", "139/1 45/1 0/1", "E");
        west = photo(dir.path(), "west.jpg", "3567/100 0/1 0/1", "N", "1/1 30/1 0/1", "W");
        untagged = photo(dir.path(), "untagged.jpg", "", "", "", "");
        zero = photo(dir.path(), "zero.jpg", "0/0 0/0 0/0", "N", "0/0 0/0 0/0", "E");
    }
};
