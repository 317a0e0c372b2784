/*
 * Looks for a URI in the opening lines of a text file and writes one-line WKT projection files
 * next to a data file. Both tests go through headContains, which folds the text before comparing;
 * both writers take their target from the matching name function and hand it to writeOneLine.
 * Nothing is kept between calls, so they can come in any order.
 */
#include "app/GmlPrjFiles.h"

#include "platform/SaveFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kHeadLines = 11;

// Lines of the head of the file, blanks removed and upper-cased. Only ASCII is
// compared, so the bytes' encoding does not matter.
bool headContains(const QString& file, const QByteArray& soughtUpper)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // An empty file ends the loop at once and gives false. A line over 1 MiB arrives in pieces,
    // each counting as one of the 11.
    for (int i = 0; i < kHeadLines && !f.atEnd(); ++i) {
        // A line of a generated file can be long; a namespace sits near its start.
        QByteArray line = f.readLine(1 << 20);
        QByteArray packed;
        packed.reserve(line.size());
        for (const char c : line) {
            // Dropping blanks makes `srsName = "x"` compare as `SRSNAME="X"`, so the sought text
            // must hold no blank or lower-case letter.
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                packed += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
        if (packed.contains(soughtUpper))
            return true;
    }
    return false;
}

QString withPrjExtension(const QString& file, const QString& extension)
{
    const QFileInfo fi(file);
    // Just the last extension goes: "town.v2.gml" with ".gml.prj" becomes "town.v2.gml.prj".
    const QString base = fi.fileName().contains(u'.') ? fi.completeBaseName() : fi.fileName();
    return fi.dir().filePath(base + extension);
}

bool writeOneLine(const QString& path, const QByteArray& line, QString* error)
{
    // *error is written on failure alone, so a success leaves the caller's text as it was.
    if (!platform::saveFileBytes(path, line + "\r\n")) {
        if (error)
            *error = QStringLiteral("PRJファイルを書き込めませんでした: %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

bool FileHasGmlNamespace(const QString& file)
{
    // The namespace as declared ("http://www.opengis.net/gml") or with a version
    // path after it ("http://www.opengis.net/gml/3.2").
    return headContains(file, "HTTP://WWW.OPENGIS.NET/GML/") || headContains(file, "HTTP://WWW.OPENGIS.NET/GML\"");
}

bool FileHasEpsg6697(const QString& file)
{
    // The quotes belong to the sought text: a longer code such as 66970 does not match.
    return headContains(file, "\"HTTP://WWW.OPENGIS.NET/DEF/CRS/EPSG/0/6697\"");
}

QString GmlPrjFileName(const QString& file)
{
    return withPrjExtension(file, QStringLiteral(".gml.prj"));
}

QString XmlPrjFileName(const QString& file)
{
    return withPrjExtension(file, QStringLiteral(".xml.prj"));
}

bool WriteGmlPrjJgd2011(const QString& file, QString* error)
{
    return writeOneLine(GmlPrjFileName(file),
                        "GEOGCS[\"Japanese_Geodetic_Datum_2011\",DATUM[\"Japanese_Geodetic_Datum_2011\","
                        "SPHEROID[\"GRS_1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],"
                        "TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\",\"1128\"]],"
                        "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
                        "UNIT[\"Degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
                        "AUTHORITY[\"EPSG\",\"6668\"]]",
                        error);
}

bool WriteXmlPrjJgd2000(const QString& file, QString* error)
{
    return writeOneLine(XmlPrjFileName(file),
                        "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
                        "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
                        error);
}
