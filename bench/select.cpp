// Selection figures on a generated point layer (1M shapes by default on a
// 1000 x 1000 grid, one map unit apart, shown at one pixel per unit): the plain
// click selection, the all-layer candidate click (grid rows and highlight
// copies), and the dragged rectangle of the drag selection with about 100 and
// about 10k hits, each including the result list view filled from ResultList
// and the hits flagged selected. Each figure is the median of several runs.
//
//   bench_select [shapes]
#include "data/selection/DragSelect.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "data/selection/SelectElementFrm.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/brevant_header.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMillis(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

ToolEvent event(TGIS_ViewerWnd& viewer, Qt::MouseButton button, const QPoint& px)
{
    ToolEvent ev;
    ev.viewer = &viewer;
    ev.sender = &viewer;
    ev.button = button;
    ev.buttons = button;
    ev.pixel = px;
    ev.mapPoint = viewer.ScreenToMap(px);
    return ev;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const int side = int(std::ceil(std::sqrt(double(count))));

    TGIS_ViewerWnd viewer;
    viewer.resize(side, side);
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(QStringLiteral("points"));
        for (int i = 0; i < count; ++i) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
            s->AddPoint({double(i % side) + 0.5, double(i / side) + 0.5});
        }
        viewer.Add(std::move(layer));
    }
    viewer.SetVisibleExtent({0, 0, double(side), double(side)});
    auto* layer = static_cast<TGIS_LayerVector*>(viewer.Layer(0));
    TfrmSelectElement form(nullptr, false);
    form.ckSelectPointShape->setChecked(true);
    QTreeWidget list;
    list.setColumnCount(4);
    SetSearchResultsView(&list, nullptr);
    std::printf("shapes: %d (%d x %d grid), viewer %d x %d px, zoom %.3f px/unit\n", count, side, side,
                viewer.width(), viewer.height(), viewer.Zoom());

    // Warm the index once, as the first query of a session does.
    layer->Locate({1, 1}, 0.1);

    const QPoint mid(side / 2, side / 2);
    const int runs = 9;
    const double plain = medianMillis(
        runs, [] {}, [&] { SelectAtClick(viewer, mid.x(), mid.y(), 10.0 / viewer.Zoom(), 0.5); });
    std::printf("click selection (plain, nearest within 10 px): %.2f ms, current UID %d\n", plain,
                brevant_setting.CURRENT_ELEMENT_UID);

    form.cmbSelectTypeElement->setCurrentIndex(int(TSelectType::AllLayers));
    const double candidates = medianMillis(
        runs, [] {}, [&] { SelectAtClick(viewer, mid.x(), mid.y(), 10.0 / viewer.Zoom(), 2.0); });
    std::printf("click selection (all-layer candidates, square of half side 2): %.2f ms, %d candidates\n",
                candidates, form.CandidateCount());

    form.cmbSelectTypeElement->setCurrentIndex(int(TSelectType::Range));
    form.cmbElementType->setCurrentIndex(int(TSelectFigure::Rectangle));
    brevant_setting.CURRENT_mode = brevant_mode::MULTI_SELECT;
    for (int half : {5, 50}) {
        const QPoint a = mid - QPoint(half, half);
        const QPoint b = mid + QPoint(half, half);
        int hits = 0;
        const double ms = medianMillis(
            runs,
            [&] {
                ToolEvent down = event(viewer, Qt::LeftButton, a);
                MultiSelectMouseDown(down);
                ToolEvent move = event(viewer, Qt::NoButton, b);
                move.buttons = Qt::LeftButton;
                MultiSelectMouseMove(move);
            },
            [&] {
                ToolEvent up = event(viewer, Qt::LeftButton, b);
                MultiSelectMouseUp(up);
                hits = list.topLevelItemCount();
            });
        std::printf("rectangle selection %d x %d px: %.2f ms, %d hits listed\n", 2 * half, 2 * half, ms, hits);
    }
    SetSearchResultsView(nullptr, nullptr);
    return 0;
}
