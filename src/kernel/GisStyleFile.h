#pragma once
// Layer style files (".ttkstyle"): a layer's parameter list (its sections and
// their Area, Line, Marker, Labels and Render settings) as text. The format is
// ours, INI-style, described in src/kernel/README.md; the XML form that the
// smart-style tool writes (<TatukGIS><Layer><Sections><Section>...) is read too.
//
// Reading never throws: bad input gives false and a Japanese message, and the
// list given stays as it was. Values that do not read are skipped with a
// warning; the rest of the file still applies.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

class TGIS_ParamsList;

// The text of a parameter list in our format (UTF-8, CR LF line ends). A layer
// caption given goes into the header ("Caption="), so that a layer opened from
// its file gets it back.
QByteArray GisFormatStyle(const TGIS_ParamsList& params, const QString& layerCaption = QString());
// Reads either form from bytes (UTF-8, with or without a byte-order mark; CP932
// when the bytes are not UTF-8). *layerCaption: the header's caption, empty
// when the file has none.
bool GisParseStyle(QByteArrayView bytes, TGIS_ParamsList& params, QString* error, QStringList* warnings = nullptr,
                   QString* layerCaption = nullptr);

bool GisReadStyleFile(const QString& path, TGIS_ParamsList& params, QString* error, QStringList* warnings = nullptr,
                      QString* layerCaption = nullptr);
// Written to a temporary file renamed into place: a failure keeps the old file.
bool GisWriteStyleFile(const QString& path, const TGIS_ParamsList& params, QString* error,
                       const QString& layerCaption = QString());
