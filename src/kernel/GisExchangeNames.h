#pragma once
// Names as the exchange formats written through GDAL must spell them, where
// GDAL's own writers leave names that other programs cannot read or that
// lose their characters:
//
// - GML: a layer's feature element and its fields' elements must be legal
//   XML names. GDAL makes "-" and other ASCII marks "_" but keeps a leading
//   digit, so "02JF711_Text" (every DM sheet's layers start with the sheet's
//   number) gives a file no XML reader parses.
// - MapInfo MIF: GDAL replaces every byte below 0xC0 of a name that is not an
//   ASCII letter or digit by "_", which turns Japanese names in CP932 into
//   "___ﾌ". The column names of the header it wrote are put back in the
//   file's code page where MapInfo can hold them.
//
// Plain functions; GisRestoreMifColumnNames rewrites one file in place.

#include <QString>
#include <QStringList>

// The name with "_" before a first character that cannot start an XML name
// (a digit, "-", "."), and "_" for each character that no XML name holds.
QString GisXmlElementName(const QString& name);

// Sets the names of the "Columns" section of the MIF header at mifPath to
// names (in the order of the columns), encoded in codePage (932 or 65001;
// other code pages leave the file as GDAL wrote it). A name is kept where
// MapInfo can hold it: blanks and ASCII marks become "_" (as GDAL makes
// them), and it must fit 31 bytes in the code page with every character one
// the code page has and not repeat an earlier name (any case); otherwise the
// column gets the ASCII name "FIELD<n>" (n: its place, 1-based). *renamed
// gets "name → written" for every name written otherwise than given. False
// with *error when the file cannot be read or written or its header does not
// list the columns given.
bool GisRestoreMifColumnNames(const QString& mifPath, const QStringList& names, int codePage, QStringList* renamed,
                              QString* error);
