#pragma once
// A map for the overlay tools' logic tests: layers in a TGIS_Map with no
// viewer and no widget, a plain feedback for the runs, the message fake (a
// run shows no box), and builders of in-memory layers. OverlayToolFixture.h
// gives the same helpers on a viewer's map for the dialogs' tests.

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestProgramFolder.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

using OverlayPart = std::vector<TGIS_Point>;

inline OverlayPart overlayBox(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// The helpers on a map and a feedback that a derived fixture holds.
struct OverlayFixtureBase : ::testing::Test {
    OverlayFixtureBase(TGIS_Map& m, TGIS_Feedback& f) : map(m), feedback(f) {}

    TGIS_Map& map;
    TGIS_Feedback& feedback;
    platform::ScopedMessageFake fake;
    // The windows' settings go to a program folder of the test's own.
    QTemporaryDir programDir;
    testsupport::TestProgramFolder programFolder{programDir.path()};
    // The last run of runLogic.
    TToolRunResult run;

    // Runs a tool's logic on the map with the fixture's feedback, keeping
    // what it tells the user in `run`; true when it completed.
    template <typename Logic, typename Params>
    bool runLogic(const Params& params)
    {
        run = Logic(map, feedback).Run(params);
        return run.Completed;
    }

    // An in-memory layer added to the map; fields as (name, type) pairs.
    TGIS_LayerVector* addLayer(const QString& name, TGIS_ShapeType type,
                               const std::vector<std::pair<QString, TGIS_FieldType>>& fields = {})
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->Open();
        l->SetDefaultShapeType(type);
        for (const auto& [n, t] : fields)
            l->AddField(n, t, t == TGIS_FieldType::String ? 40 : 10, t == TGIS_FieldType::Float ? 4 : 0);
        return static_cast<TGIS_LayerVector*>(map.Add(std::move(l)));
    }

    static TGIS_Shape* addShape(TGIS_LayerVector& layer, TGIS_ShapeType type, const std::vector<OverlayPart>& parts,
                                const std::vector<std::pair<QString, QVariant>>& values = {})
    {
        TGIS_Shape* s = layer.CreateShape(type);
        for (const OverlayPart& part : parts) {
            s->AddPart();
            for (const TGIS_Point& p : part)
                s->AddPoint(p);
        }
        for (const auto& [n, v] : values)
            s->SetField(n, v);
        return s;
    }

    static TGIS_Shape* addBox(TGIS_LayerVector& layer, double x0, double y0, double x1, double y1,
                              const std::vector<std::pair<QString, QVariant>>& values = {})
    {
        return addShape(layer, TGIS_ShapeType::Polygon, {overlayBox(x0, y0, x1, y1)}, values);
    }

    TGIS_LayerVector* vectorLayer(const QString& name) const
    {
        TGIS_Layer* l = map.Get(name);
        return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
    }

    int layersNamed(const QString& name) const
    {
        int n = 0;
        for (TGIS_Layer* l : map.Items())
            if (l->Name().compare(name, Qt::CaseInsensitive) == 0)
                ++n;
        return n;
    }

    static int shapeCount(const TGIS_LayerVector& layer)
    {
        int n = 0;
        for (TGIS_Shape* s : layer.Loop()) {
            Q_UNUSED(s);
            ++n;
        }
        return n;
    }
};

// Made before the helpers that refer to them.
struct OverlayOwnMap {
    TGIS_Map ownMap;
    TGIS_Feedback ownFeedback;
};

struct OverlayLogicFixture : OverlayOwnMap, OverlayFixtureBase {
    OverlayLogicFixture() : OverlayFixtureBase(ownMap, ownFeedback) {}
};
