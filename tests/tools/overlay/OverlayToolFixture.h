#pragma once
// A main viewer for the overlay dialogs' tests: a 400 x 400 viewer registered as
// the main window's, its busy display as the runs' feedback, the message fake,
// and builders of in-memory layers.

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/MainWindowLink.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>
#include <vector>

struct OverlayMainLink : IMainWindowLink {
    TGIS_ViewerWnd* gis = nullptr;
    QString legendLayer;
    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString&) override {}
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return legendLayer; }
    QString currentLegendGroupName() const override { return {}; }
};

using OverlayPart = std::vector<TGIS_Point>;

inline OverlayPart overlayBox(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

struct OverlayToolFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;
    ViewerTestDriver driver{viewer};
    GisBusyFeedback busy{viewer};
    platform::ScopedMessageFake fake;
    OverlayMainLink link;
    // The last run of runLogic.
    TToolRunResult run;

    // Runs a tool's logic as its dialog does (the viewer's busy display as the
    // feedback), keeping what it tells the user in `run`; true when it completed.
    template <typename Logic, typename Params>
    bool runLogic(const Params& params)
    {
        run = Logic(viewer, busy).Run(params);
        return run.Completed;
    }

    void SetUp() override
    {
        link.gis = &viewer;
        SetMainWindowLink(&link);
        driver.SetOnePixelPerUnit(400);
    }
    void TearDown() override { SetMainWindowLink(nullptr); }

    // An in-memory layer added to the viewer; fields as (name, type) pairs.
    TGIS_LayerVector* addLayer(const QString& name, TGIS_ShapeType type,
                               const std::vector<std::pair<QString, TGIS_FieldType>>& fields = {})
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->Open();
        l->SetDefaultShapeType(type);
        for (const auto& [n, t] : fields)
            l->AddField(n, t, t == TGIS_FieldType::String ? 40 : 10, t == TGIS_FieldType::Float ? 4 : 0);
        return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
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
        TGIS_Layer* l = viewer.Get(name);
        return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
    }

    int layersNamed(const QString& name) const
    {
        int n = 0;
        for (TGIS_Layer* l : viewer.Items())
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

    // Presses the busy display's "中止" at the first report of the busy run
    // after `skipped` others (a run ends with the report -1).
    void abortAtFirstBusyReport(int skipped = 0)
    {
        auto ended = std::make_shared<int>(0);
        QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, &viewer, [this, ended, skipped](qint64 pos, qint64) {
            if (pos < 0) {
                ++*ended;
                return;
            }
            if (*ended != skipped)
                return;
            if (auto* d = viewer.findChild<GisBusyDisplay*>())
                d->CancelButton()->click();
        });
    }
};
