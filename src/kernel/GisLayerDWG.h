#pragma once
// AutoCAD drawings (".dwg") as one read-only vector layer: every entity of every
// CAD layer, with its CAD layer's name in the text field DWG_LAYER.
//
// GDAL's CAD driver reads release R2000 (AC1015) only. A drawing of another
// release is not read: when a DXF of the same base name lies beside it
// ("<name>.dxf", any case), that one is read instead (its "Layer" field becomes
// DWG_LAYER; GisDwgRelease tells the caller why); without one the open fails
// naming the release. A ".dxf" path is read as that DXF.
//
// Threading and ownership: as TGIS_LayerVector.

#include "kernel/GisLayerOGR.h"

class TGIS_LayerDWG : public TGIS_LayerVectorStored {
public:
    TGIS_LayerDWG();
    QString ClassName() const override { return QStringLiteral("TGIS_LayerDWG"); }
    const TGIS_Storage* StorageFor(const TGIS_StorageSource& source, QString* error) const override;
    bool SaveData() override;

protected:
    bool ReadAll() override;

private:
    class Sink;
};

// The release a drawing's first six bytes name ("AC1015" -> "R2000"); the code
// itself for an unknown one, empty when the file is no drawing.
QString GisDwgRelease(const QString& path);
// The DXF of the same base name beside the drawing; empty when there is none.
QString GisDwgDxfBeside(const QString& dwgPath);
