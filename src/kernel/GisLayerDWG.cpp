/*
 * Loads a CAD drawing into a single vector layer by handing a storage reader a sink that writes
 * into that layer. ReadAll decides from the file's extension and its leading release code whether
 * the drawing itself or a DXF is read, then asks StorageFor for the matching reader. A drawing is
 * read once per CAD layer with the same Sink, so fields are found again by name and each shape is
 * tagged with the CAD layer being read. A DXF is read in one pass, and its own layer field is
 * renamed on the way in. Saving is refused.
 */
#include "kernel/GisLayerDWG.h"

#include "kernel/GisShape.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Built on the first call and kept for the life of the program, so the reference stays valid for
// the storage made from it.
const TGIS_StorageFormat& cadFormat()
{
    static const TGIS_StorageFormat f = [] {
        TGIS_StorageFormat x;
        x.Id = QStringLiteral("DWG");
        x.LayerClass = QStringLiteral("TGIS_LayerDWG");
        x.Driver = QStringLiteral("CAD");
        x.Extensions = {QStringLiteral(".dwg")};
        x.CanWrite = false;
        x.MultiLayer = true;
        return x;
    }();
    return f;
}

const QString kDwgLayerField = QStringLiteral("DWG_LAYER");

} // namespace

// Only the first six bytes are read. "AC1015" gives "R2000", an unlisted "AC1099" comes back as
// "AC1099", and a file that is unreadable, shorter or without "AC" in front gives an empty string,
// which ReadAll takes as "not a drawing".
QString GisDwgRelease(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray code = f.read(6);
    if (code.size() < 6 || !code.startsWith("AC"))
        return {};
    static const std::pair<const char*, const char*> releases[] = {
        {"AC1009", "R11/R12"}, {"AC1012", "R13"},   {"AC1014", "R14"},   {"AC1015", "R2000"},
        {"AC1018", "R2004"},   {"AC1021", "R2007"}, {"AC1024", "R2010"}, {"AC1027", "R2013"},
        {"AC1032", "R2018"},
    };
    for (const auto& [c, name] : releases)
        if (code == c)
            return QString::fromLatin1(name);
    return QString::fromLatin1(code);
}

// The folder is listed and compared without case because a case-sensitive file system would not
// find "PLAN.DXF" from "plan.dwg" by name. Only the last suffix is dropped: "a.b.dwg" matches
// "A.B.dxf" but not "a.dxf".
QString GisDwgDxfBeside(const QString& dwgPath)
{
    const QFileInfo fi(dwgPath);
    const QString base = fi.completeBaseName();
    for (const QFileInfo& f : QDir(fi.absolutePath()).entryInfoList(QDir::Files))
        if (f.suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0 &&
            f.completeBaseName().compare(base, Qt::CaseInsensitive) == 0)
            return f.absoluteFilePath();
    return {};
}

// Collects the entities of every CAD layer into the one layer: fields are
// matched by name, the DXF's "Layer" is DWG_LAYER, and each shape of a CAD
// layer of the drawing gets that layer's name.
class TGIS_LayerDWG::Sink final : public TGIS_StorageSink {
public:
    explicit Sink(TGIS_LayerDWG& layer) : m_layer(layer) {}
    QString CadLayer;  // set for a drawing's layer; empty for a DXF (its field says)

    void SetLayerInfo(TGIS_ShapeType, TGIS_DimensionType defaultDim, TGIS_CSCoordinateSystemPtr cs,
                      int codePage) override
    {
        // The CAD layers differ in kind; the layer as a whole holds any.
        if (defaultDim != TGIS_DimensionType::Unknown)
            m_layer.SetDefaultDimension(defaultDim);
        // The first coordinate system stays, even when a later CAD layer brings another. The
        // dimension and the code page are taken from the latest call that has one.
        if (cs && !m_layer.CS())
            m_layer.SetCS(std::move(cs));
        if (codePage > 0)
            m_layer.SetCodePage(codePage);
    }
    // Returns the field's slot, which is what the shapes are written by, not its index; -1 when it
    // cannot be added. A name met again in a later CAD layer gets the existing slot and keeps the
    // type and width of its first definition.
    int AddField(const QString& name, TGIS_FieldType type, int width, int decimals) override
    {
        const QString own = name.compare(QLatin1String("Layer"), Qt::CaseInsensitive) == 0 ? kDwgLayerField : name;
        int index = m_layer.FindField(own);
        if (index < 0)
            index = m_layer.addStoredField(own, type, width, decimals);
        return index < 0 ? -1 : m_layer.FieldInfo(index).Slot;
    }
    TGIS_Shape* AddShape(TGIS_Uid uid, TGIS_ShapeType type, TGIS_DimensionType dim) override
    {
        TGIS_Shape* s = m_layer.addStoredShape(uid, type, dim);
        // With CadLayer empty (a DXF) the field is left to the reader, whose "Layer" values arrive
        // in the same slot through AddField.
        if (s && !CadLayer.isEmpty())
            s->SetFieldBySlot(layerSlot(), CadLayer);
        return s;
    }
    // Finds or creates DWG_LAYER and remembers its slot, since AddShape needs it for each shape of
    // a drawing. A failed creation is not remembered, so the next call tries again.
    int layerSlot()
    {
        if (m_layerSlot < 0) {
            int index = m_layer.FindField(kDwgLayerField);
            if (index < 0)
                index = m_layer.addStoredField(kDwgLayerField, TGIS_FieldType::String, 255, 0);
            m_layerSlot = index < 0 ? -1 : m_layer.FieldInfo(index).Slot;
        }
        return m_layerSlot;
    }

private:
    TGIS_LayerDWG& m_layer;
    int m_layerSlot = -1;
};

TGIS_LayerDWG::TGIS_LayerDWG()
{
    SetDefaultShapeType(TGIS_ShapeType::Arc);
}

// Chosen by the extension of the source's file, not of the layer's path, so ReadAll can pass in
// the DXF found beside a drawing and get the DXF reader.
const TGIS_Storage* TGIS_LayerDWG::StorageFor(const TGIS_StorageSource& source, QString* error) const
{
    if (QFileInfo(source.File).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0) {
        const TGIS_StorageFormat* dxf = GisStorageFormatById(QStringLiteral("DXF"));
        return dxf ? GisStorageFor(*dxf) : nullptr;
    }
    // Asked before the storage is made, so that a GDAL built without the CAD driver gives a
    // message naming the file.
    if (!GisOgrDriverRegistered(QStringLiteral("CAD"))) {
        if (error)
            *error = QStringLiteral("DWGを読み込む機能がありません: %1").arg(source.File);
        return nullptr;
    }
    return GisOgrStorageFor(cadFormat());
}

bool TGIS_LayerDWG::SaveData()
{
    setLastError(QStringLiteral("この形式には保存できません: %1").arg(Path()));
    return false;
}

bool TGIS_LayerDWG::ReadAll()
{
    QString error;
    std::optional<TGIS_StorageSource> source = ResolveSource(&error);
    auto fail = [&](const QString& why) {
        setLastError(why);
        return false;
    };
    if (!source)
        return fail(error);
    if (!QFileInfo::exists(source->File))
        return fail(QStringLiteral("ファイルがありません: %1").arg(source->File));
    if (Name().isEmpty())
        SetName(QFileInfo(source->File).completeBaseName());
    // A DXF given itself is read as the DXF beside a drawing would be.
    const bool isDxf = QFileInfo(source->File).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0;
    const QString release = isDxf ? QString() : GisDwgRelease(source->File);
    TGIS_IssueList issues;
    Sink sink(*this);
    // Creates DWG_LAYER before any reading, so the field exists even when the file holds no
    // entities, and a DXF's "Layer" then finds it instead of adding it.
    sink.layerSlot();
    // Everything but an R2000 drawing goes through a DXF. That includes a ".dwg" whose first bytes
    // name no release: with a DXF beside it that DXF is read, without one the refusal below is
    // reported.
    if (isDxf || release != QLatin1String("R2000")) {
        const QString dxf = isDxf ? source->File : GisDwgDxfBeside(source->File);
        const QString refusal = release.isEmpty()
                                    ? QStringLiteral("DWGファイルではありません: %1").arg(source->File)
                                    : QStringLiteral("DWG %1 は読み込めません（R2000 と DXF のみ）: %2").arg(release, source->File);
        if (dxf.isEmpty())
            return fail(refusal);
        TGIS_StorageSource alt = *source;
        alt.File = dxf;
        // The layer name in the source was meant for the drawing; cleared, the DXF is read without
        // a choice of layer.
        alt.Layer.clear();
        const TGIS_Storage* storage = StorageFor(alt, &error);
        if (!storage)
            return fail(error);
        if (!storage->Read(alt, sink, issues))
            return fail(GisIssueErrorText(issues));
        return true;
    }
    const TGIS_Storage* storage = StorageFor(*source, &error);
    if (!storage)
        return fail(error);
    const QList<TGIS_AvailableLayer> layers = storage->AvailableLayers(source->File, issues);
    if (layers.isEmpty())
        return fail(GisIssueHasError(issues) ? GisIssueErrorText(issues)
                                             : QStringLiteral("レイヤーを読み込めませんでした: %1").arg(source->File));
    for (const TGIS_AvailableLayer& l : layers) {
        TGIS_StorageSource one = *source;
        one.Layer = l.Name;
        // Must be set before Read, because AddShape copies it into each shape as it is created.
        sink.CadLayer = l.Name;
        if (!storage->Read(one, sink, issues))
            return fail(GisIssueErrorText(issues));
    }
    return true;
}
