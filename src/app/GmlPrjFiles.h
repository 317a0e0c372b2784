#pragma once
// Tests on the head of GML text files and the projection files written beside
// them, which the GML layer reads for its coordinate system (GDAL's GML driver
// reads no ".prj"). No state; any thread.

#include <QString>

// One of the first 11 lines, blanks removed and upper-cased, holds the OGC GML
// namespace URI ("http://www.opengis.net/gml/"), also blank-free and upper-cased.
// False for a missing file.
bool FileHasGmlNamespace(const QString& file);
// The same test for the OGC definition URI of EPSG 6697 between double quotes.
bool FileHasEpsg6697(const QString& file);

// The projection file names beside a data file: its extension replaced by
// ".gml.prj" / ".xml.prj".
QString GmlPrjFileName(const QString& file);
QString XmlPrjFileName(const QString& file);

// Write the one-line WKT of JGD2011 (EPSG 6668, with its authority codes) /
// JGD2000 (geographic, GRS 1980) into the
// ".gml.prj" / ".xml.prj" file of the data file (temporary name renamed into
// place). False with *error (Japanese) when it cannot be written.
bool WriteGmlPrjJgd2011(const QString& file, QString* error = nullptr);
bool WriteXmlPrjJgd2000(const QString& file, QString* error = nullptr);
