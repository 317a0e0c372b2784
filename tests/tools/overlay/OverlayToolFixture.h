#pragma once
// A main viewer for the overlay dialogs' tests: a 400 x 400 viewer registered as
// the main window's, its busy display as the runs' feedback, and the helpers
// of OverlayLogicFixture.h on the viewer's map.

#include "OverlayLogicFixture.h"

#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisBusyFeedback.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "shared/MainWindowLink.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <memory>
#include <string>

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

// A dialog's progress bars as a run moves them: at each change of a bar's
// value, every bar's "value/maximum" in the order given.
struct OverlayBarLog {
    QList<QProgressBar*> bars;
    QStringList seen;

    explicit OverlayBarLog(QList<QProgressBar*> watched) : bars(std::move(watched))
    {
        for (QProgressBar* b : bars)
            QObject::connect(b, &QProgressBar::valueChanged, b, [this] { seen << QString::fromStdString(now()); });
    }
    std::string now() const
    {
        QStringList out;
        for (const QProgressBar* b : bars)
            out << QStringLiteral("%1/%2").arg(b->value()).arg(b->maximum());
        return out.join(u' ').toStdString();
    }
    std::string steps() const { return seen.join(QStringLiteral(" | ")).toStdString(); }
};

// Made before the helpers that refer to them.
struct OverlayOwnViewer {
    TGIS_ViewerWnd viewer;
    GisBusyFeedback busy{viewer};
};

struct OverlayToolFixture : OverlayOwnViewer, OverlayFixtureBase {
    OverlayToolFixture() : OverlayFixtureBase(viewer.Map(), busy) {}

    ViewerTestDriver driver{viewer};
    OverlayMainLink link;

    void SetUp() override
    {
        link.gis = &viewer;
        SetMainWindowLink(&link);
        driver.SetOnePixelPerUnit(400);
    }
    void TearDown() override { SetMainWindowLink(nullptr); }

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
