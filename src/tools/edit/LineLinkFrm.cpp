// Unit linkLineFrm.
#include "tools/edit/LineLinkFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/env.h"
#include "tools/ToolWindow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// There is no tolerance and the height is left out: (10, 20, 5) and (10, 20, 8) meet, while (10,
// 20) and (10.001, 20) do not.
bool sameXY(const TGIS_Point3D& a, const TGIS_Point3D& b)
{
    return a.X == b.X && a.Y == b.Y;
}

// Reads part 0 only. A shape without parts gives an empty list, which JoinLineVertices() answers
// with nullopt.
std::vector<TGIS_Point3D> partVertices(const TGIS_Shape& shape)
{
    std::vector<TGIS_Point3D> out;
    if (shape.GetNumParts() < 1)
        return out;
    for (int i = 0; i < shape.GetPartSize(0); ++i)
        out.push_back(shape.GetPoint3D(0, i));
    return out;
}

} // namespace

std::optional<std::vector<TGIS_Point3D>> JoinLineVertices(const std::vector<TGIS_Point3D>& line1,
                                                          const std::vector<TGIS_Point3D>& line2)
{
    // front() and back() on an empty vector are undefined, and the later begin() + 1 also needs at
    // least one vertex.
    if (line1.empty() || line2.empty())
        return std::nullopt;
    const TGIS_Point3D s1 = line1.front(), e1 = line1.back(), s2 = line2.front(), e2 = line2.back();
    bool reverse1 = false;
    bool reverse2 = false;
    if (sameXY(s1, s2)) {
        reverse1 = true;
    } else if (sameXY(s1, e2)) {
        reverse1 = reverse2 = true;
    } else if (sameXY(e1, s2)) {
    } else if (sameXY(e1, e2)) {
        reverse2 = true;
    } else {
        return std::nullopt;
    }
    std::vector<TGIS_Point3D> joined = line1;
    if (reverse1)
        std::reverse(joined.begin(), joined.end());
    std::vector<TGIS_Point3D> second = line2;
    if (reverse2)
        std::reverse(second.begin(), second.end());
    // The meeting vertex once: line 1's copy stays (with its height).
    joined.insert(joined.end(), second.begin() + 1, second.end());
    return joined;
}

// Every test that can refuse the link, from the picks to the rights, runs before the first change,
// so each early return leaves both layers untouched.
TGIS_Uid LinkLines(TGIS_ViewerWnd& viewer, const TShapePick& line1, const TShapePick& line2)
{
    if (!CheckShapePickPair(line1, line2, QStringLiteral("線分１と線分２が同じ図形です！"),
                            QStringLiteral("対象の線分が正しく選択されていません！")))
        return -1;
    EndShapeEditForPicks(viewer);
    const auto l1 = FetchPickedShape(viewer, line1, TPickKind::Line, true);
    if (!l1) {
        SetStatusMessage(QStringLiteral("リンク処理ができませんでした"));
        return -1;
    }
    const auto l2 = FetchPickedShape(viewer, line2, TPickKind::Line, true);
    if (!l2)
        return -1;
    if (l1->shape == l2->shape) {
        SetStatusMessage(QStringLiteral("線分１と線分２が同じ図形です！"));
        return -1;
    }
    const auto joined = JoinLineVertices(partVertices(*l1->shape), partVertices(*l2->shape));
    if (!joined) {
        SetStatusMessage(QStringLiteral("頂点の接点がありません"));
        return -1;
    }
    if (!RequireShapeRights({l1->layer, l2->layer}))
        return -1;

    TGIS_LayerVector& layer1 = *l1->layer;
    const TGIS_Shape first = *l1->shape;
    const TGIS_Uid uid2 = l2->shape->Uid();
    TGIS_Shape built(TGIS_ShapeType::Arc, layer1.DefaultDimension());
    built.AddPart();
    for (const TGIS_Point3D& p : *joined)
        built.AddPoint3D(p);

    layer1.Lock();
    TGIS_Uid result = -1;
    if (TGIS_Shape* added = layer1.AddShape(built, false)) {
        result = added->Uid();
        added->CopyFields(first);
        added->Invalidate();
        // The two deletions are independent. If one fails, the joined line stays, the status bar
        // names the line left behind, and the new UID is still returned.
        if (!layer1.DeleteShape(first.Uid()))
            SetStatusMessage(QStringLiteral("古い線分１を消すことができませんでした"));
        if (!l2->layer->DeleteShape(uid2))
            SetStatusMessage(QStringLiteral("古い線分２を消すことができませんでした"));
    }
    layer1.Unlock();
    viewer.InvalidateWholeMap();
    return result;
}

TfrmLinkLine::TfrmLinkLine(QWidget* parent) : QDialog(parent, Qt::Window | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLinkLine"));
    setWindowTitle(QStringLiteral("線図形のリンク"));
    const TShapePickPair picks = MakeShapePickPair(this, QStringLiteral("線分"), QStringLiteral("editLayerNameLine"),
                                                   QStringLiteral("editUIDLine"), QStringLiteral("bbtnSetLine"),
                                                   QStringLiteral("選択中の図形をセット"));
    grpLine1 = picks.first;
    grpLine2 = picks.second;
    bbtnClear = picks.bbtnClear;
    bbtnStartLinkLine = new QPushButton(QStringLiteral("実行"), this);
    bbtnStartLinkLine->setObjectName(QStringLiteral("bbtnStartLinkLine"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnClear);
    buttons->addStretch();
    buttons->addWidget(bbtnStartLinkLine);
    auto* top = new QVBoxLayout(this);
    top->addWidget(grpLine1);
    top->addWidget(grpLine2);
    top->addLayout(buttons);
    connect(bbtnStartLinkLine, &QPushButton::clicked, this, &TfrmLinkLine::bbtnStartLinkLineClick);
    // Comes last so that the loader finds the groups and buttons in place.
    LoadToolWindowSettings(*this, &LoadLinkLineSettings);
}

TfrmLinkLine::~TfrmLinkLine()
{
    SaveToolWindowSettings(*this, &SaveLinkLineSettings);
}

// The returned UID is not needed here, and without a main viewer the click does nothing.
void TfrmLinkLine::bbtnStartLinkLineClick()
{
    if (TGIS_ViewerWnd* viewer = MainViewer())
        LinkLines(*viewer, grpLine1->Pick(), grpLine2->Pick());
}
