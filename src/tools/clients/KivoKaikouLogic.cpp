// TKivoOpeningLogic: the drawing, door-width and union steps of the opening window.

#include "tools/clients/KivoKaikou.h"

#include "tools/clients/DxfFields.h"

#include "kernel/GisLayerDWG.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/LocalPath.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace {

const QString kDoor = QStringLiteral("ドア");
// This name contains 開口部ポリゴン without a leading underscore. MergeLoadedOpeningPolygons must
// therefore exclude it by name, while the filter with the underscore in CollectOpeningPolygons
// does not match it.
const QString kMerged = QStringLiteral("開口部ポリゴン（統合）");
// The layer through which collectInto hands the gathered polygons to UnionPolygonsToLayer. Its
// name matches neither collecting filter, so it is not taken for a source.
const QString kScratch = QStringLiteral("_tmp_polygon");

// The style is returned by value, so a caller may change its copy without touching the other
// layers that use the same look.
TGIS_ParamsSectionVector blueOutline()
{
    TGIS_ParamsSectionVector p;
    const TGIS_Color blue = GisColorFromRGB(0, 0, 255);
    p.Area.OutlineColor = blue;
    p.Area.OutlineWidth = TGIS_ParamSize::FromInt(5);
    p.Line.Color = blue;
    p.Line.Width = TGIS_ParamSize::FromInt(5);
    return p;
}

TGIS_ParamsSectionVector labelPoints()
{
    TGIS_ParamsSectionVector p;
    p.Marker.Style = TGIS_MarkerStyle::Circle;
    p.Marker.Color = GisColorFromRGB(255, 0, 0);
    // The label text comes from the field _TEXT, so a layer given this style needs that field;
    // CreateFormationLine adds it.
    p.Labels.SetField(QStringLiteral("_TEXT"));
    p.Labels.FontColor = GisColorFromRGB(0, 0, 0);
    p.SetLabelsFontSizeAsText(QStringLiteral("SIZE:10pt"));
    return p;
}

// The result is false on purpose: a bool method can report and leave in one statement. A null
// error pointer means the caller does not want the text.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// MoveTrainShapes uses this to leave the point shapes of a drawing out of the moved copy.
bool isPointType(TGIS_ShapeType t)
{
    return t == TGIS_ShapeType::Point || t == TGIS_ShapeType::MultiPoint;
}

// A copy of the shape as a two-dimensional shape of its type, every vertex moved.
TGIS_Shape* addMovedCopy(TGIS_LayerVector& target, const TGIS_Shape& source, double dx, double dy)
{
    // The new shape belongs to the target layer, and the pointer is only for further filling.
    // Attributes are not copied here; a caller that needs them sets them itself.
    TGIS_Shape* s = target.CreateShape(source.ShapeType(), TGIS_DimensionType::XY);
    if (!s)
        return nullptr;
    for (int part = 0; part < source.GetNumParts(); ++part) {
        // Parts are opened one by one so that rings and separate lines stay apart in the copy as
        // they were in the source.
        s->AddPart();
        for (int i = 0; i < source.GetPartSize(part); ++i) {
            const TGIS_Point p = source.GetPoint(part, i);
            s->AddPoint({p.X + dx, p.Y + dy});
        }
    }
    return s;
}

// The CAD layer of a drawing's shape: DWG_LAYER of the drawing layer, or the
// "Layer" of a DXF the main window opened as such.
bool isDoor(const TGIS_Shape& shape)
{
    const TGIS_LayerVector* layer = shape.Layer();
    // A missing DWG_LAYER field is what selects the name Layer. A shape without a layer cannot be
    // asked and falls to DWG_LAYER.
    const QString field = layer && layer->FindField(QStringLiteral("DWG_LAYER")) < 0 ? QStringLiteral("Layer")
                                                                                        : QStringLiteral("DWG_LAYER");
    return shape.GetField(field).toString() == kDoor;
}

// The polygons of a union: each outer ring with the holes inside it. A ring
// inside an odd number of others is a hole of the innermost one around it.
std::vector<std::vector<int>> polygonsOf(const TGIS_Shape& shape)
{
    const int parts = shape.GetNumParts();
    // The count is held at zero or more before the cast, because a negative int turned into size_t
    // would ask for a huge vector.
    std::vector<std::vector<TGIS_Point>> rings(size_t(std::max(parts, 0)));
    for (int p = 0; p < parts; ++p)
        for (int i = 0; i < shape.GetPartSize(p); ++i)
            rings[size_t(p)].push_back(shape.GetPoint(p, i));
    // The depth counts the rings around a ring, and the parent is the index of the smallest of
    // them, or -1 for none. With an outer ring 0, a hole 1 in it and an island 2 in the hole, the
    // depths are 0, 1, 2 and the parents -1, 0, 1.
    std::vector<int> depth(rings.size(), 0);
    std::vector<int> parent(rings.size(), -1);
    for (size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].empty())
            continue;
        // This value means something only once parent[i] is set, which is why the test below looks
        // at the parent first.
        double parentArea = 0;
        for (size_t j = 0; j < rings.size(); ++j) {
            // A ring is not tested against itself, and fewer than three points enclose nothing.
            if (i == j || rings[j].size() < 3)
                continue;
            // The first vertex stands for the whole ring. This relies on rings that do not cross,
            // so that one vertex inside means the ring is inside.
            if (IsPointInPolygonXY(rings[i].front(), rings[j].data(), int(rings[j].size())) != 0) {
                ++depth[i];
                const TGIS_Extent e = GetPointsExtent(rings[j].data(), int(rings[j].size()));
                // The area of the bounding box is enough to rank enclosing rings: of two nested
                // rings, the inner one cannot have the larger box.
                const double area = (e.XMax - e.XMin) * (e.YMax - e.YMin);
                if (parent[i] < 0 || area < parentArea) {
                    parent[i] = int(j);
                    parentArea = area;
                }
            }
        }
    }
    std::vector<std::vector<int>> out;
    // Maps a ring to its place in the result. Holes keep -1, since only outer rings open a
    // polygon.
    std::vector<int> polygonOfRing(rings.size(), -1);
    for (size_t i = 0; i < rings.size(); ++i)
        if (depth[i] % 2 == 0) {
            // An even depth makes an outer ring, and its index goes first in its polygon. In the
            // example of three rings, ring 2 has depth 2 and opens a polygon of its own.
            polygonOfRing[i] = int(out.size());
            out.push_back({int(i)});
        }
    // Holes need a second pass because a hole may come before its outer ring in the part order.
    // The example ends as {0, 1} and {2}.
    for (size_t i = 0; i < rings.size(); ++i)
        if (depth[i] % 2 == 1 && parent[i] >= 0 && polygonOfRing[size_t(parent[i])] >= 0)
            out[size_t(polygonOfRing[size_t(parent[i])])].push_back(int(i));
    return out;
}

// Holds the viewer still under the busy display and gives it back on every way out.
class TViewerHold {
public:
    TViewerHold(TGIS_ViewerWnd& viewer, const QString& text) : m_viewer(viewer)
    {
        // The earlier state is kept instead of assuming true, so a hold taken while updates were
        // already off does not switch them on at its end.
        m_updates = viewer.updatesEnabled();
        viewer.setUpdatesEnabled(false);
        viewer.Lock();
        viewer.BusyPrepare(text);
    }
    ~TViewerHold()
    {
        // The steps run in the reverse order of the constructor. The redraw is asked for last,
        // when the viewer is unlocked and its update state is back.
        m_viewer.BusyRelease();
        m_viewer.Unlock();
        m_viewer.setUpdatesEnabled(m_updates);
        m_viewer.InvalidateWholeMap();
    }
    TViewerHold(const TViewerHold&) = delete;
    TViewerHold& operator=(const TViewerHold&) = delete;

private:
    // Held by reference, so the viewer must outlive the hold.
    TGIS_ViewerWnd& m_viewer;
    bool m_updates = true;
};

} // namespace

// Reads a number as the user's locale writes it, then in the C locale. With a decimal comma in the
// locale, "2,5" gives 2.5 at the first attempt, and text with a decimal point still has the second
// one. Empty text fails both and gives nullopt.
std::optional<double> ReadKivoNumber(const QString& text, QString* error)
{
    bool ok = false;
    double v = QLocale().toDouble(text.trimmed(), &ok);
    // The second call sets ok anew, so one test afterwards covers both attempts.
    if (!ok)
        v = text.trimmed().toDouble(&ok);
    if (ok)
        return v;
    // The message quotes the text untrimmed, as it was given.
    if (error)
        *error = QStringLiteral("'%1' は有効な浮動小数点数値ではありません").arg(text);
    return std::nullopt;
}

// Spans the two X values, widened by XDoor on both sides. For 1000 and 2300 with a shift of 500
// and an XDoor of 100, the shifted values are 1500 and 2800 and the result runs from 1400 to 2900.
TGIS_Extent KivoDoorRectangle(double firstX, double lastX, double xShift, const TKivoParams& params)
{
    const double a = firstX + xShift;
    const double b = lastX + xShift;
    TGIS_Extent e;
    // Taking min and max makes the drawing direction of the door irrelevant: 2300 to 1000 gives
    // the same rectangle.
    e.XMin = std::min(a, b) - params.XDoor;
    e.XMax = std::max(a, b) + params.XDoor;
    // The Y range comes from the parameters alone, not from the door or the row's Y offset. Doors
    // of different rows thus share one band, where the union can join them.
    e.YMin = params.MinY;
    e.YMax = params.MaxY;
    return e;
}

// The name is joined to the drawing folder by DrawingPath, so separators and ".." are refused
// because they could lead out of it. The test is on the text alone, so a name such as "A..B" is
// refused too.
bool IsSafeDrawingName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QLatin1String(".."));
}

TKivoOpeningLogic::TKivoOpeningLogic(TGIS_ViewerWnd& viewer) : m_viewer(viewer)
{
    // The default way to open a drawing; ReadTrainDrawing calls it when the viewer does not hold
    // the file yet. It goes through the main window if it can and returns a pointer the viewer's
    // layer list stands behind.
    m_opener = [](TGIS_ViewerWnd& v, const QString& path, QString* error) -> TGIS_LayerVector* {
        // Only layers from this index on can be new, so the search below cannot return an older
        // layer of the same path.
        const int before = v.LayerCount();
        QString why;
        if (AddLayerFromFileLink(v, nullptr, nullptr, path, &why)) {
            // The drawing is the layer the main window added last for this path.
            for (int i = v.LayerCount() - 1; i >= before; --i)
                if (auto* l = dynamic_cast<TGIS_LayerVector*>(v.Layer(i)); l && l->Path() == path)
                    return l;
            return nullptr;
        }
        // A reason given, or an existing service of the main window, makes the failure final. The
        // kernel fallback is only for running without that service. The reason may be empty here;
        // ReadTrainDrawing then puts in a general message.
        if (!why.isEmpty() || MainWindowServices().addLayerFromFile) {
            setError(error, why);
            return nullptr;
        }
        // No main window: the kernel's drawing layer, named by the file.
        auto dwg = std::make_unique<TGIS_LayerDWG>();
        // The layer name matters beyond display: the moved vehicle, line, label and opening layers
        // are all named from it plus a suffix.
        dwg->SetName(QFileInfo(path).completeBaseName());
        dwg->SetPath(path);
        if (!dwg->Open()) {
            setError(error, dwg->LastError());
            return nullptr;
        }
        // The viewer takes over ownership with the move, so the returned pointer must not be
        // deleted by the caller.
        return static_cast<TGIS_LayerVector*>(v.Add(std::move(dwg)));
    };
}

// Works in one direction only: with HideSource off, a layer that is already inactive is left so.
void TKivoOpeningLogic::hide(TGIS_LayerVector& layer)
{
    if (Params.HideSource)
        layer.SetActive(false);
}

// Gives an empty output layer of this name, or, within a run, the one the run already made. A
// foreign layer of the same name is not touched and makes the call fail with null.
TGIS_LayerVector* TKivoOpeningLogic::MakeOwnLayer(const QString& name, bool dxfFields, int transparency,
                                                  QString* error)
{
    if (TGIS_Layer* old = m_viewer.Get(name)) {
        // Only a plain vector layer without a file path counts as this tool's output. A drawing or
        // a layer loaded from a file fails the test and is kept.
        const bool own = old->ClassName() == QLatin1String("TGIS_LayerVector") && old->Path().isEmpty();
        if (!own) {
            setError(error, QStringLiteral("出力レイヤーは既に存在しています"));
            return nullptr;
        }
        // A formation that stops at several targets comes in several rows of
        // one run: each placement adds to what the run's earlier rows made.
        if (m_runLayers && m_runLayers->contains(name))
            return static_cast<TGIS_LayerVector*>(old);
        // Pointers to the old layer are dead from here on, so callers must not hold one across
        // this call.
        m_viewer.Delete(old);
    }
    TGIS_LayerVector* layer = nullptr;
    CreateTempLayer(layer, m_viewer, nullptr, name);
    // Noted only during RunAll, where m_runLayers points to the run's set. Otherwise the pointer
    // is null and a second call replaces the layer.
    if (m_runLayers)
        m_runLayers->insert(name);
    // A reused layer has returned before this point, so its fields and transparency are not set
    // twice.
    if (dxfFields)
        AddDxfFields(*layer);
    if (transparency != 100)
        layer->SetTransparency(transparency);
    return layer;
}

// Returns the full path of the train's drawing, or an empty string with the reason in error. The
// folder is checked before the name, so a wrong folder is reported first.
QString TKivoOpeningLogic::DrawingPath(const QString& trainName, QString* error) const
{
    const QString folder = platform::localPathFromStored(Params.DwgFolder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        setError(error, QStringLiteral("%1の読み込み時にエラーが発生").arg(Params.DwgFolder));
        return {};
    }
    if (!IsSafeDrawingName(trainName)) {
        setError(error, QStringLiteral("図面名に使えない文字があります: %1").arg(trainName));
        return {};
    }
    // The order is the preference: with both files present the .dwg is taken, and the .dxf is
    // looked for only without it.
    for (const char* ext : {".dwg", ".dxf"}) {
        const QString p = platform::resolvePathCase(QDir(folder).filePath(trainName + QLatin1String(ext)));
        if (QFileInfo(p).isFile())
            return p;
    }
    // Reached when neither file exists, though the message names just the .dwg path.
    setError(error, QStringLiteral("%1の読み込み時にエラーが発生").arg(QDir(folder).filePath(trainName + QStringLiteral(".dwg"))));
    return {};
}

// Loads the row's drawing and adds its moved copy and formation line. The layer returned is the
// unmoved source, so whoever goes on with it, as RunAll does with CreateDoorWidthPolygons, has to
// apply the X shift again.
TGIS_LayerVector* TKivoOpeningLogic::ReadTrainDrawing(const TFormationRow& row, QString* error)
{
    QString why;
    const std::optional<double> offset = ReadKivoNumber(row.StopXOffset.toString(), &why);
    if (!offset) {
        setError(error, why);
        return nullptr;
    }
    // The stop offset is scaled by 1000 into drawing coordinates: 12.5 becomes 12500.
    const double xShift = *offset * 1000.0;
    const double yShift = Params.CurrentY;
    const QString path = DrawingPath(row.TrainName, error);
    if (path.isEmpty())
        return nullptr;
    // The drawing already read for this row is used again.
    TGIS_LayerVector* train = nullptr;
    // Path and class must both match. The loop runs to the end, so the last matching layer is used
    // if there are several.
    for (TGIS_Layer* l : m_viewer.Items())
        if (l->Path() == path &&
            (l->ClassName() == QLatin1String("TGIS_LayerDWG") || l->ClassName() == QLatin1String("TGIS_LayerDXF")))
            train = static_cast<TGIS_LayerVector*>(l);
    if (!train)
        train = m_opener(m_viewer, path, &why);
    if (!train) {
        // An opener may fail without a reason, and then the path is reported so that the message
        // is not empty.
        setError(error, why.isEmpty() ? QStringLiteral("%1の読み込み時にエラーが発生").arg(path) : why);
        return nullptr;
    }
    // The line is drawn only if the moved copy succeeded, since || stops at the first failure.
    if (!MoveTrainShapes(*train, xShift, yShift, error) ||
        !CreateFormationLine(train->Name(), row.StopName, xShift, yShift, error))
        return nullptr;
    return train;
}

// Copies the drawing with its attributes into a separate layer. The source coordinates stay as
// they are, which lets the same drawing serve rows with other offsets.
bool TKivoOpeningLogic::MoveTrainShapes(TGIS_LayerVector& train, double xShift, double yShift, QString* error)
{
    hide(train);
    const TGIS_ParamsSectionVector style = blueOutline();
    TGIS_LayerVector* moved = MakeOwnLayer(train.Name() + QStringLiteral("_移動後車両"), false, 100, error);
    if (!moved)
        return false;
    moved->Params() = style;
    // The fields must exist before the loop below, which walks the fields of the new layer and
    // fetches the values from the source by name.
    moved->ImportStructure(train);
    moved->Lock();
    for (TGIS_Shape* s : train.Loop()) {
        if (isPointType(s->ShapeType()))
            continue;
        TGIS_Shape* copy = addMovedCopy(*moved, *s, xShift, yShift);
        // A shape the layer refuses is skipped, and the rest of the drawing is still copied.
        if (!copy)
            continue;
        for (const TGIS_FieldInfo& f : moved->Fields())
            copy->SetField(f.Name, s->GetField(f.Name));
    }
    moved->Unlock();
    moved->RecalcExtent();
    m_viewer.InvalidateWholeMap();
    return true;
}

// Draws a vertical line at the stop position from Y 0 to the row's Y offset, with the stop name as
// a label at its lower index end, the point on Y 0.
bool TKivoOpeningLogic::CreateFormationLine(const QString& trainName, const QString& stopName, double xShift,
                                            double yShift, QString* error)
{
    TGIS_LayerVector* line = MakeOwnLayer(trainName + QStringLiteral("_編成ライン"), false, 100, error);
    if (!line)
        return false;
    line->Params() = blueOutline();
    const TGIS_Point ends[2] = {{xShift, 0}, {xShift, yShift}};
    AddLineXY(*line, ends, 2);
    TGIS_LayerVector* label = MakeOwnLayer(trainName + QStringLiteral("_編成ラインラベル"), false, 100, error);
    if (!label)
        return false;
    label->Params() = labelPoints();
    // The field is added before the point, because the point's text is written into it and the
    // label style reads it.
    label->AddField(QStringLiteral("_TEXT"), TGIS_FieldType::String, 255);
    AddPointShape(*label, {xShift, 0}, QStringLiteral("_TEXT"), stopName);
    line->RecalcExtent();
    label->RecalcExtent();
    m_viewer.InvalidateWholeMap();
    return true;
}

// Makes one rectangle for each door shape of the unmoved drawing. No Y shift is taken, because the
// rectangle's height comes from the parameters.
bool TKivoOpeningLogic::CreateDoorWidthPolygons(TGIS_LayerVector& train, double xShift, QString* error)
{
    hide(train);
    TGIS_LayerVector* doors = MakeOwnLayer(train.Name() + QStringLiteral("_開口部ポリゴン"), true, 30, error);
    if (!doors)
        return false;
    doors->Params() = blueOutline();
    for (TGIS_Shape* s : train.Loop()) {
        // A door without a vertex in its first part has no X to measure and is left out. This also
        // keeps the index size - 1 below from becoming negative.
        if (!isDoor(*s) || s->GetNumParts() < 1 || s->GetPartSize(0) < 1)
            continue;
        // Only the first and last vertex of the first part count, so a door whose middle vertices
        // reach further out is not widened by them.
        const TGIS_Extent r =
            KivoDoorRectangle(s->GetPoint(0, 0).X, s->GetPoint(0, s->GetPartSize(0) - 1).X, xShift, Params);
        // Five points for four corners: the last repeats the first to close the ring.
        const TGIS_Point ring[5] = {{r.XMin, r.YMax}, {r.XMax, r.YMax}, {r.XMax, r.YMin}, {r.XMin, r.YMin}, {r.XMin, r.YMax}};
        if (TGIS_Shape* p = AddPolygonXY(*doors, ring, 5, 0))
            SetDxfFields(*p, kDoor, QString(), 0, 0, 0, 1, 0);
    }
    doors->RecalcExtent();
    m_viewer.InvalidateWholeMap();
    return true;
}

// Does the moving and the door rectangles in one pass for a layer already in the viewer. Unlike
// the pair used by RunAll, it copies point shapes as well, takes no attributes over and gives the
// doors no DXF fields.
bool TKivoOpeningLogic::CreateDoorWidthPolygonsForLayer(const QString& layerName, double xShift, double yShift,
                                                        QString* error)
{
    TGIS_LayerVector* train = nullptr;
    if (FindVectorLayer(train, m_viewer, layerName) < 0 || !train)
        return setError(error, QStringLiteral("次のレイヤの取得に失敗しました！！\r%1").arg(layerName));
    hide(*train);
    // The output names come from the layer found, not from the text that was searched for.
    const QString name = train->Name();
    TGIS_LayerVector* moved = MakeOwnLayer(name + QStringLiteral("_移動後車両"), false, 100, error);
    if (!moved)
        return false;
    moved->Params() = blueOutline();
    TGIS_LayerVector* doors = MakeOwnLayer(name + QStringLiteral("_開口部ポリゴン"), false, 30, error);
    if (!doors)
        return false;
    doors->Params() = blueOutline();
    moved->Lock();
    for (TGIS_Shape* s : train->Loop()) {
        if (isDoor(*s) && s->GetNumParts() > 0 && s->GetPartSize(0) > 0) {
            const TGIS_Extent r =
                KivoDoorRectangle(s->GetPoint(0, 0).X, s->GetPoint(0, s->GetPartSize(0) - 1).X, xShift, Params);
            const TGIS_Point ring[5] = {{r.XMin, r.YMax}, {r.XMax, r.YMax}, {r.XMax, r.YMin}, {r.XMin, r.YMin}, {r.XMin, r.YMax}};
            AddPolygonXY(*doors, ring, 5, 0);
        }
        // Outside the door test, so doors are copied along with the other shapes.
        addMovedCopy(*moved, *s, xShift, yShift);
    }
    moved->Unlock();
    moved->RecalcExtent();
    doors->RecalcExtent();
    m_viewer.InvalidateWholeMap();
    return true;
}

// Stacks the layers downwards from CurrentY, stepping before the first one: with CurrentY 0 and
// Shift 3000 they land at -3000, -6000 and so on. The step is kept in a local variable, so
// CurrentY itself does not change. The first failure ends the loop and leaves the layers already
// made.
bool TKivoOpeningLogic::CreateDoorWidthPolygonsForLayers(const QStringList& layerNames, QString* error)
{
    double y = Params.CurrentY;
    for (const QString& name : layerNames) {
        y -= Params.Shift;
        if (!CreateDoorWidthPolygonsForLayer(name, Params.OffsetX, y, error))
            return false;
    }
    return true;
}

// Copies the shapes of the layers that take accepts into a newly made scratch layer and hides the
// sources if the parameters ask for it.
bool TKivoOpeningLogic::collectInto(const QString& scratch, const std::function<bool(const QString&)>& take,
                                    bool dxfFields, QString* error)
{
    // The sources are gathered before the scratch layer is made. Making it can delete and add
    // layers, which would disturb a loop over layer indexes.
    std::vector<TGIS_LayerVector*> sources;
    for (int i = 0; i < m_viewer.LayerCount(); ++i) {
        if (CheckUserVectorLayer(m_viewer, i) != 0)
            continue;
        auto* l = dynamic_cast<TGIS_LayerVector*>(m_viewer.Layer(i));
        // An old scratch layer is passed over, as MakeOwnLayer may delete it while its pointer
        // would still be in the list.
        if (l && l->Name() != scratch && take(l->Name()))
            sources.push_back(l);
    }
    TGIS_LayerVector* tmp = MakeOwnLayer(scratch, dxfFields, 30, error);
    if (!tmp)
        return false;
    tmp->Params() = blueOutline();
    tmp->Lock();
    for (TGIS_LayerVector* l : sources) {
        hide(*l);
        for (TGIS_Shape* s : l->Loop())
            tmp->AddShape(*s, true);
    }
    tmp->Unlock();
    tmp->RecalcExtent();
    return true;
}

bool TKivoOpeningLogic::MergeLoadedOpeningPolygons(QString* error)
{
    // The filter has no underscore, so opening layers named without one are found as well. The
    // earlier union is excluded, or its old area would flow into the new one.
    const bool ok = collectInto(kScratch, [](const QString& n) {
        // The union runs only if the collecting succeeded; the cleanup after it runs in both
        // cases.
        return n.contains(QStringLiteral("開口部ポリゴン")) && n != kMerged;
    }, false, error) && UnionPolygonsToLayer(kScratch, kMerged, error);
    m_viewer.Delete(kScratch);
    m_viewer.InvalidateWholeMap();
    return ok;
}

// First half of the run's union: it leaves the scratch layer in the viewer for
// MergeOpeningPolygons. It takes matching layers from the whole viewer, not only those of the
// current run.
bool TKivoOpeningLogic::CollectOpeningPolygons(QString* error)
{
    return collectInto(kScratch, [](const QString& n) { return n.contains(QStringLiteral("_開口部ポリゴン")); }, true,
                       error);
}

// Second half of the union; it needs the scratch layer from CollectOpeningPolygons and fails if
// there is none.
bool TKivoOpeningLogic::MergeOpeningPolygons(QString* error)
{
    const bool ok = UnionPolygonsToLayer(kScratch, kMerged, error);
    // The class is tested so that a layer of another kind with this name is not deleted.
    if (TGIS_Layer* tmp = m_viewer.Get(kScratch); tmp && tmp->ClassName() == QLatin1String("TGIS_LayerVector"))
        m_viewer.Delete(tmp);
    m_viewer.InvalidateWholeMap();
    return ok;
}

bool TKivoOpeningLogic::UnionPolygonsToLayer(const QString& sourceName, const QString& targetName, QString* error)
{
    TGIS_LayerVector* source = nullptr;
    if (FindVectorLayer(source, m_viewer, sourceName) < 0 || !source)
        return setError(error, QStringLiteral("次のレイヤの取得に失敗しました！！\r%1").arg(sourceName));
    // The copies own the shapes and the list points to them. The shapes live on the heap, so
    // growth of the vector does not move them, and they no longer depend on the source layer.
    std::vector<std::unique_ptr<TGIS_Shape>> copies;
    std::vector<const TGIS_Shape*> list;
    for (TGIS_Shape* s : source->Loop())
        if (s->ShapeType() == TGIS_ShapeType::Polygon) {
            copies.push_back(s->CreateCopy());
            list.push_back(copies.back().get());
        }
    TGIS_LayerVector* target = MakeOwnLayer(targetName, true, 30, error);
    if (!target)
        return false;
    target->Params() = blueOutline();
    // Nothing to unite is a success: the target stays empty, and an earlier union is already gone
    // by then.
    if (list.empty())
        return true;
    TGIS_Topology topology;
    const std::unique_ptr<TGIS_Shape> merged = topology.UnionOnList(list);
    if (!merged)
        return setError(error, topology.LastError());
    target->Lock();
    // The union comes back as one shape with many parts. It is split so that separate openings
    // become polygons of their own, each with its holes.
    for (const std::vector<int>& rings : polygonsOf(*merged)) {
        TGIS_Shape* p = target->CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XY);
        if (!p)
            break;
        // The outer ring comes first in the list from polygonsOf and the holes follow, so the
        // parts are added in that order.
        for (int ring : rings) {
            p->AddPart();
            for (int i = 0; i < merged->GetPartSize(ring); ++i)
                p->AddPoint(merged->GetPoint(ring, i));
        }
        p->SetField(QStringLiteral("DXF_LAYER"), targetName);
    }
    target->Unlock();
    target->RecalcExtent();
    m_viewer.InvalidateWholeMap();
    return true;
}

// Works through the rows and returns the messages of those that failed; an empty list means no
// failure was reported. A failed row does not stop the rest.
QStringList TKivoOpeningLogic::RunAll(const TKivoTable& formations, const std::function<void(int)>& progress)
{
    QStringList messages;
    // Kept because the rows count CurrentY down, while the user's setting has to be the same after
    // the run.
    const double startY = Params.CurrentY;
    {
        // The inner block ends the hold before the messages are returned. Locals go in reverse
        // order: CurrentY is restored, m_runLayers cleared, the set destroyed, and the viewer is
        // released last.
        TViewerHold hold(m_viewer, QStringLiteral("全てを自動実行"));
        // The layers this run has made; each is made anew once per run.
        QSet<QString> made;
        // Clears the member when the block is left, even by an exception. Without it m_runLayers
        // would point to a set that no longer exists.
        struct RunLayers {
            QSet<QString>*& slot;
            ~RunLayers() { slot = nullptr; }
        } runLayers{m_runLayers};
        m_runLayers = &made;
        // The offset comes back whatever a row does (an exception included).
        struct RestoreY {
            TKivoParams& p;
            double y;
            ~RestoreY() { p.CurrentY = y; }
        } restore{Params, startY};
        for (int i = 0; i < formations.Rows.size(); ++i) {
            if (progress)
                progress(i);
            const TFormationRow row = TKivoFormationDb::FormationOf(formations, i);
            QString why;
            TGIS_LayerVector* train = ReadTrainDrawing(row, &why);
            if (train) {
                // ReadTrainDrawing has already read the same text successfully, so the value 0 is
                // only a formal fallback.
                const double xShift = ReadKivoNumber(row.StopXOffset.toString()).value_or(0) * 1000.0;
                if (!CreateDoorWidthPolygons(*train, xShift, &why))
                    train = nullptr;
            }
            // One test covers both steps, because a failure of the door polygons sets the pointer
            // to null as well.
            if (!train)
                messages << why;
            // A failed row uses up its place too. With a start of 0 and a Shift of 3000 the third
            // row lies at -6000 whether or not the second one worked.
            Params.CurrentY -= Params.Shift;
            // Repaints only: a click now could reach the window that runs this.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        // The union is the run's last step and replaces any earlier union.
        m_runLayers = nullptr;
        QString why;
        // With m_runLayers cleared, MakeOwnLayer deletes an old scratch or union layer instead of
        // adding to it. The merge is not tried if the collecting failed.
        if (!CollectOpeningPolygons(&why) || !MergeOpeningPolygons(&why))
            messages << why;
    }
    return messages;
}
