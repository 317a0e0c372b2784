#pragma once
// A viewer stand-in for the VRX, NIF2 and PTG readers: keeps every layer handed
// over, in order, with the groups; colours come from a counter so tests can tell
// which layer's colour a shape took.

#include "StageRecorder.h"
#include "data/formats/ImportedLayerList.h"

#include "kernel/GisLayerVector.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace exchangetest {

class ListSink : public exchange::ImportedLayerList {
public:
    ListSink() { progress = &stages; }

    struct Group {
        QString name;
        QStringList layers;
    };

    void addLayers(const QString& groupName, std::vector<std::unique_ptr<TGIS_LayerVector>> made) override
    {
        Group g{groupName, {}};
        for (const auto& l : made)
            g.layers << l->Name();
        groups.append(g);
        ImportedLayerList::addLayers(groupName, std::move(made));
    }
    TGIS_Color randomColor() override
    {
        ++colorsDrawn;
        return GisColorFromRGB(colorsDrawn, 100, 200);
    }
    TGIS_BrushStyle defaultPolygonPattern() override { return pattern; }

    TGIS_LayerVector* layer(const QString& name) { return findVectorLayer(name); }
    // Shapes of a layer that are not deleted, in UID order.
    static std::vector<TGIS_Shape*> shapesOf(const TGIS_LayerVector& layer)
    {
        std::vector<TGIS_Shape*> out;
        for (TGIS_Shape* s : layer.Loop())
            out.push_back(s);
        return out;
    }

    QList<Group> groups;
    int colorsDrawn = 0;
    readertest::StageRecorder stages;
    TGIS_BrushStyle pattern = TGIS_BrushStyle::BDiagonal;
};

} // namespace exchangetest
