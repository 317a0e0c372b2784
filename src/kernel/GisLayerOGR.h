#pragma once
// Vector layers read and written through GDAL/OGR: TGIS_LayerOGR opens any
// vector format GDAL knows; the classes below it are fixed to one format of
// the storage table (GisStorage.h) and carry the kernel class names callers
// test for. Every one reads the whole layer into memory (the R-tree is the
// in-memory layer's) and saves back through GDAL where the driver can write,
// into a temporary folder beside the file, renamed into place.
//
// Path: the data file (".shp", ".gpkg", ...), a definition file (".ttkls",
// Storage=OGR with "Path=" and "Layer="; Storage=Gpkg with "Sqlite=") or the
// same definition given inline. Which layer of a multi-layer file: the
// definition's "Layer=", else the SQL parameter "LAYER", else the first.
//
// Text: shapefiles take their code page from the ".cpg" file or the dBASE
// header; a file that declares none is read in the layer's code page (932
// when none is set). New shapefiles are written in the layer's code page
// (932 when none is set) with a ".cpg" that names it.
//
// Threading and ownership: as TGIS_LayerVector.

#include "kernel/GisStorage.h"

class TGIS_LayerOGR : public TGIS_LayerVectorStored {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerOGR"); }
    const TGIS_Storage* StorageFor(const TGIS_StorageSource& source, QString* error) const override;

protected:
    // The format id this class is fixed to; empty: identified from the file.
    virtual QString formatId() const { return {}; }
};

class TGIS_LayerSHP : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerSHP"); }

protected:
    QString formatId() const override { return QStringLiteral("SHP"); }
};

// A layer of a GeoPackage. GetAvailableLayers() lists the file's vector
// layers; the path is usually the inline definition
// "[TatukGIS Layer]\nStorage=Gpkg\nDialect=SQLITE\nLayer=<name>\nSqlite=<file>\nENGINEOPTIONS=16\n.ttkls".
class TGIS_LayerSqlGpkgSqlite : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerSqlGpkgSqlite"); }

protected:
    QString formatId() const override { return QStringLiteral("GPKG"); }
};

class TGIS_LayerDXF : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerDXF"); }

protected:
    QString formatId() const override { return QStringLiteral("DXF"); }
};

class TGIS_LayerMIF : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerMIF"); }

protected:
    QString formatId() const override { return QStringLiteral("MIF"); }
};

class TGIS_LayerTAB : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerTAB"); }

protected:
    QString formatId() const override { return QStringLiteral("TAB"); }
};

class TGIS_LayerKML : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerKML"); }

protected:
    QString formatId() const override { return QStringLiteral("KML"); }
};

class TGIS_LayerGML : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerGML"); }

protected:
    QString formatId() const override { return QStringLiteral("GML"); }
};

class TGIS_LayerGeoJSON : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerGeoJSON"); }

protected:
    QString formatId() const override { return QStringLiteral("GEOJSON"); }
};

class TGIS_LayerCSV : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerCSV"); }

protected:
    QString formatId() const override { return QStringLiteral("CSV"); }
};

// A layer of a file geodatabase folder (read only).
class TGIS_LayerFGDB : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerFGDB"); }

protected:
    QString formatId() const override { return QStringLiteral("FGDB"); }
};

// A feature table of an ESRI personal geodatabase (an Access file; read only).
// The ODBC driver configuration GDAL needs is the program's own: a file in the
// user's configuration folder, named by ODBCSYSINI for this process only, so no
// system file is changed.
class TGIS_LayerSqlPgdbAdo : public TGIS_LayerOGR {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerSqlPgdbAdo"); }

protected:
    QString formatId() const override { return QStringLiteral("PGEO"); }
};

// Points ODBCSYSINI at the program's own ODBC driver list (naming the mdbtools
// driver as the Access driver GDAL asks for), written once per process; false
// when it cannot be written. Called before GDAL opens a personal geodatabase.
bool GisPrepareAccessOdbc();

// A new, unopened layer of the class a format's table entry names.
std::unique_ptr<TGIS_LayerVectorStored> GisNewOgrLayer(const TGIS_StorageFormat& format);

// The GDAL storage of a format entry (one object per driver, kept for the program's life).
const TGIS_Storage* GisOgrStorageFor(const TGIS_StorageFormat& format);
// The short name of the GDAL vector driver that recognises a file; empty when none does.
QString GisOgrIdentifyDriver(const QString& path);
bool GisOgrDriverCanCreate(const QString& driver);
// GDAL has a vector driver of that short name ("OpenFileGDB", "PGeo").
bool GisOgrDriverRegistered(const QString& driver);
// The system a ".prj" text (ESRI or OGC WKT) describes, as GDAL's shapefile driver reads it; null when none.
TGIS_CSCoordinateSystemPtr GisCSFromPrjText(const QString& text);
// The Windows code page a name in a ".cpg" file stands for ("CP932", "932", "UTF-8", "SJIS"); 0 when unknown.
int GisCodePageFromName(const QString& name);
