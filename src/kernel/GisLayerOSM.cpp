/*
 * Presents an OSM file as one compound layer by opening a separate TGIS_LayerOGR on the same path
 * for each layer GDAL lists in it. Open() collects the parts in local lists and moves them into
 * the members once all have opened, so one failing part leaves the compound empty. Extent,
 * recalculation and lookup then work on those owned parts.
 */
#include "kernel/GisLayerOSM.h"

#include "kernel/GisLayerOGR.h"
#include "kernel/GisStorage.h"

TGIS_LayerOSM::TGIS_LayerOSM() = default;
TGIS_LayerOSM::~TGIS_LayerOSM() = default;

QList<TGIS_Layer*> TGIS_LayerOSM::SubLayers() const
{
    QList<TGIS_Layer*> out;
    for (const auto& p : m_parts)
        out << p.get();
    return out;
}

TGIS_Extent TGIS_LayerOSM::Extent() const
{
    TGIS_Extent all = GisNoWorld();
    for (const auto& p : m_parts)
        all.include(p->Extent());
    return all;
}

void TGIS_LayerOSM::RecalcExtent()
{
    for (const auto& p : m_parts)
        p->RecalcExtent();
}

TGIS_LayerVector* TGIS_LayerOSM::SubLayer(const QString& fileLayer) const
{
    // m_fileLayers and m_parts are filled in step, so a name's index is also the index of its
    // part.
    const qsizetype i = m_fileLayers.indexOf(fileLayer);
    return i < 0 ? nullptr : m_parts[size_t(i)].get();
}

bool TGIS_LayerOSM::Open()
{
    m_parts.clear();
    m_fileLayers.clear();
    setLastError(QString());

    // The probe lists the layers and is dropped; each part opens the file again for itself.
    TGIS_LayerOGR probe;
    probe.SetPath(Path());
    const QList<TGIS_AvailableLayer> available = probe.GetAvailableLayers();
    if (available.isEmpty()) {
        setLastError(probe.LastError().isEmpty() ? QStringLiteral("OSM ファイルを読み込めません") : probe.LastError());
        return false;
    }
    std::vector<std::unique_ptr<TGIS_LayerVector>> parts;
    QStringList names;
    for (const TGIS_AvailableLayer& a : available) {
        auto part = std::make_unique<TGIS_LayerOGR>();
        part->SetName(Name() + u'_' + a.Name);
        part->SetCaption(a.Name);
        part->SetPath(Path());
        part->SetSQLParameter(QStringLiteral("LAYER"), a.Name);
        if (CodePage() != 0)
            part->SetCodePage(CodePage());
        part->SetReadOnly(true);
        if (!part->Open()) {
            setLastError(part->LastError());
            return false;
        }
        // The driver reads what it can of a damaged file and only reports the
        // parse error: a layer shown from half a file would look complete.
        // A sound extract reads without a word from the driver.
        QString damaged;
        // An issue with code 0 does not reject the file; of several others, the last message is
        // reported.
        for (const TGIS_Issue& i : part->Issues())
            if (i.Code != 0)
                damaged = i.Message;
        if (!damaged.isEmpty()) {
            setLastError(damaged);
            return false;
        }
        // The first part that has a system lends it to the compound, unless one is already set.
        if (!CS() && part->CS())
            SetCS(part->CS());
        names << a.Name;
        parts.push_back(std::move(part));
    }
    m_parts = std::move(parts);
    m_fileLayers = names;
    touch();
    return true;
}

bool TGIS_LayerOSM::ReOpen()
{
    return Open();
}
