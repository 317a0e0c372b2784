#pragma once
// TGIS_LayerSqlSqlite: a layer of the kernel's native SQLite store, the
// "Storage=Native" / "Dialect=SQLITE" layers the system creates. One store
// file holds any number of layers; the layout (catalogue ttkGISLayerSQL,
// per layer <stem>_FEA, <stem>_GEO, an R*Tree and a view that GDAL reads,
// geometry_columns, spatial_ref_sys, ttkGISStyle) is documented in
// src/kernel/README.md.
//
// Where the layer lives: the path (a ".ttkls" file or the inline definition)
// with its "Sqlite=" and "Layer=" keys; the SQL parameters "Sqlite" and
// "LAYER" win over them. Without a layer name the layer's own name is used.
// The table stem is the layer name with "-" replaced by "_"
// (TableStem): the layer "a-b" keeps its attributes in a_b_FEA.
//
// Every name reaches SQL as a quoted identifier and every value as a bound
// parameter. Text is UTF-8 as SQLite defines it; a text value that is not
// valid UTF-8 (written by another program in the layer's code page) is read
// as CP932. Saving writes the whole layer into a copy of the store that is
// renamed over the old file, so a failed save changes nothing; the other
// layers in the file are kept.
//
// Threading and ownership: as TGIS_LayerVector.

#include "kernel/GisStorage.h"

class TGIS_LayerSqlSqlite : public TGIS_LayerVectorStored {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerSqlSqlite"); }

    std::optional<TGIS_StorageSource> ResolveSource(QString* error) const override;
    const TGIS_Storage* StorageFor(const TGIS_StorageSource& source, QString* error) const override;

    // The stem of the layer's tables.
    static QString TableStem(const QString& layerName);
    // True when the file is a SQLite database with the catalogue table.
    static bool IsNativeStore(const QString& file);
    // The catalogue's layer names in the order it lists them; empty with *error
    // (Japanese) when the file cannot be read or holds no catalogue.
    static QStringList ListLayers(const QString& file, QString* error = nullptr);

    // The layer's stored style (the style-file text kept in ttkGISStyle under
    // the layer's name); empty with *found false when there is none.
    QString ReadStoredStyle(bool* found = nullptr);
    // Stores the style text under the layer's name. One row changes inside one
    // transaction of the store, so a failure keeps the row as it was.
    bool WriteStoredStyle(const QString& styleText);
    // Reads the stored style into the layer's parameter list; false, the list
    // unchanged, when there is none or it does not read (LastError says which).
    bool ApplyStoredStyle();
};

// The native store's storage (lives for the program's life).
const TGIS_Storage* GisNativeStorage();
