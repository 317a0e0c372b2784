/*
 * Cuts the input layers with the polygons of a frame layer and adds a "_clip" layer to the map for
 * each input that succeeds. runSteps checks the parameters, prepares the frame once, then sends
 * the inputs one by one through clipLayers and clipInto, saving each result if asked. The frame
 * has two forms: a TGIS_ClipFrame when the coordinate systems agree, or a union layer that is
 * converted for each input. Messages gather in m_run, and frame polygons left out as invalid
 * gather in m_frameSkipped for the closing message. Shape pointers refer into layer snapshots, so
 * a snapshot has to outlive the engine call that uses them.
 */
#include "tools/overlay/ClipLogic.h"

#include "kernel/GisLayerFiles.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisTopology.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace {

// The frame layer's polygons of a snapshot (only the selected ones when
// asked); none after the message.
std::vector<const TGIS_Shape*> framePolygons(const TGIS_LayerVectorSnapshot& snap, bool onlySelected,
                                             TToolRunResult& run)
{
    // The pointers refer into the snapshot's own shapes; the caller has to hold the snapshot for
    // as long as it uses them.
    std::vector<const TGIS_Shape*> polygons;
    for (const TGIS_Shape& s : snap.Shapes)
        if (s.ShapeType() == TGIS_ShapeType::Polygon && (!onlySelected || s.IsSelected()))
            polygons.push_back(&s);
    if (polygons.empty())
        run.Info(QStringLiteral("クリッピング枠レイヤーにポリゴン図形が見つかりません"));
    return polygons;
}

// The frame's union could not be made: the message, with the engine's reason.
void noteFrameFailure(const QString& error, TToolRunResult& run)
{
    QString text = QStringLiteral("切出用のポリゴンが作れませんでした - クリッピング枠レイヤーを修正してください");
    const QString why = ClipFailureText(error);
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    run.Info(text);
}

// At most this many skipped frame polygons are named in a message.
constexpr int kListedFrameShapes = 20;

// Limits a long list to its first lines plus a count: 23 lines give 20 and then "ほか 3 件".
QString frameShapeList(const QStringList& lines)
{
    QStringList shown = lines.mid(0, kListedFrameShapes);
    if (lines.size() > kListedFrameShapes)
        shown << QStringLiteral("ほか %1 件").arg(lines.size() - kListedFrameShapes);
    return shown.join(QLatin1Char('\n'));
}

// The returned callback removes a named layer from the map if it is there. It holds the bare map
// pointer, so it may be used only while the map lives. Without a map the callback is empty.
TGIS_LayerRelease releaseFrom(TGIS_Map* map)
{
    if (!map)
        return {};
    return [map](const QString& name) {
        if (map->Get(name))
            map->Delete(name);
    };
}

} // namespace

TGIS_LayerVector* vectorLayerNamed(TGIS_Map* map, const QString& name)
{
    if (!map || name.isEmpty())
        return nullptr;
    TGIS_Layer* l = map->Get(name);
    // The IsVector test is what makes the static_cast valid; a layer of another kind gives null,
    // just like an unknown name.
    return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
}

bool saveLayerAs(TGIS_Map* map, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error)
{
    return GisSaveLayerAs(layer, path, replace, error, releaseFrom(map));
}

// Splits the list in place: valid polygons stay in their order, and the return value has one line
// of UID and reason for each polygon taken out. Null entries are kept, as there is nothing to
// test.
QStringList TakeOutInvalidFramePolygons(std::vector<const TGIS_Shape*>& polygons)
{
    QStringList skipped;
    TGIS_Topology topology;
    std::vector<const TGIS_Shape*> kept;
    kept.reserve(polygons.size());
    for (const TGIS_Shape* s : polygons) {
        QString why;
        if (!s || topology.IsValid(*s, &why)) {
            kept.push_back(s);
            continue;
        }
        why = ClipFailureText(why);
        // A reason that starts with an ASCII character is taken as the library's own wording and
        // replaced. The part from the full-width bracket on is kept: "Self-intersection（12, 5）"
        // becomes "正しい図形ではありません（12, 5）".
        if (why.isEmpty() || why.front().unicode() < 0x80) {
            // A fault the kernel has no words for: ours, with its place when given.
            const qsizetype place = why.indexOf(QChar(0xFF08));
            why = QStringLiteral("正しい図形ではありません") + (place < 0 ? QString() : why.mid(place));
        }
        skipped << QStringLiteral("UID %1：%2").arg(s->Uid()).arg(why);
    }
    polygons = std::move(kept);
    return skipped;
}

// Keeps what stands before the first full-width colon: "A：B" gives "A". Text without that colon
// comes back whole, and text that begins with it comes back empty, which noteFrameFailure treats
// as no reason.
QString ClipFailureText(const QString& engineError)
{
    const qsizetype colon = engineError.indexOf(QChar(0xFF1A));
    return colon < 0 ? engineError : engineError.left(colon);
}

// Wraps an engine call in one progress stage and gives it the thread count and the feedback
// object. The return type is deduced, so this definition has to stand before its uses below.
// Cancelling arrives as a status in the result, so EndStage runs for that case too.
template <typename Call>
auto TClipLogic::inStage(int threads, Call&& call)
{
    TGIS_OverlayOptions options;
    options.Threads = threads;
    options.Feedback = &m_feedback;
    m_feedback.BeginStage(QStringLiteral("切出中..."));
    auto result = call(options);
    m_feedback.EndStage();
    return result;
}

// An empty result means a message has already been added, and callers just return. There are two
// such cases: no polygon in the layer (or in the selection), and polygons that all turned out
// invalid. If some are valid, the run goes on with those and m_frameSkipped remembers the rest.
std::vector<const TGIS_Shape*> TClipLogic::usableFramePolygons(const TGIS_LayerVector& frame,
                                                               const TGIS_LayerVectorSnapshot& snap, bool onlySelected)
{
    std::vector<const TGIS_Shape*> polygons = framePolygons(snap, onlySelected, m_run);
    if (polygons.empty())
        return polygons;
    m_frameSkipped = TakeOutInvalidFramePolygons(polygons);
    if (polygons.empty())
        m_run.Info(QStringLiteral("クリッピング枠レイヤー \"%1\" に正しいポリゴン図形がありません - "
                                          "クリッピング枠レイヤーを修正してください\n%2")
                               .arg(frame.Name(), frameShapeList(m_frameSkipped)));
    return polygons;
}

std::unique_ptr<TGIS_LayerVector> TClipLogic::makeUnion(const TGIS_LayerVector& frame, bool onlySelected, int threads)
{
    const auto snap = frame.Snapshot();
    // The engine takes groups and returns one shape per group; with a single group the union is at
    // Shapes[0].
    std::vector<std::vector<const TGIS_Shape*>> group{usableFramePolygons(frame, *snap, onlySelected)};
    if (group[0].empty())
        return nullptr;
    TGIS_UnionResult u =
        inStage(threads, [&](const TGIS_OverlayOptions& options) { return GisUnionGroups(group, options); });
    // Cancelling is the user's own choice, so it returns without a failure message.
    if (u.Status == TGIS_OverlayStatus::Cancelled)
        return nullptr;
    if (u.Status != TGIS_OverlayStatus::Done || !u.Shapes[0] ||
        u.Shapes[0]->ShapeType() != TGIS_ShapeType::Polygon) {
        noteFrameFailure(u.Error, m_run);
        return nullptr;
    }
    // A working layer that is not added to the map. It carries the union together with the frame's
    // coordinate system, which clipLayers needs to convert the shape for each input.
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(frame.Name() + QStringLiteral("_union"));
    layer->SetCS(frame.CS());
    layer->Open();
    layer->SetDefaultShapeType(TGIS_ShapeType::Polygon);
    layer->SetDefaultDimension(TGIS_DimensionType::XY);
    layer->AddShape(*u.Shapes[0], false);
    return layer;
}

// Counterpart of makeUnion for inputs in the frame's own coordinate system: the polygons go to the
// engine as they are, without a union layer. Null means cancelled or already reported.
std::unique_ptr<TGIS_ClipFrame> TClipLogic::makeFrame(const TGIS_LayerVector& frame, bool onlySelected, int threads)
{
    const auto snap = frame.Snapshot();
    const std::vector<const TGIS_Shape*> polygons = usableFramePolygons(frame, *snap, onlySelected);
    if (polygons.empty())
        return nullptr;
    TGIS_ClipFrameResult made =
        inStage(threads, [&](const TGIS_OverlayOptions& options) { return GisMakeClipFrame(polygons, options); });
    if (made.Status == TGIS_OverlayStatus::Cancelled)
        return nullptr;
    if (made.Status != TGIS_OverlayStatus::Done || !made.Frame) {
        noteFrameFailure(made.Error, m_run);
        return nullptr;
    }
    return std::move(made.Frame);
}

bool TClipLogic::clipLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& unionLayer, bool onlySelected,
                            std::unique_ptr<TGIS_LayerVector>& output, int threads)
{
    std::unique_ptr<TGIS_Shape> frame;
    // clipInto calls this before the clip itself, so the second lambda may dereference the frame.
    // It takes the first shape of the union layer, which makeUnion fills with exactly one, and
    // converts it to the input's coordinate system.
    auto ready = [&] {
        const TGIS_Shape* first = nullptr;
        for (TGIS_Shape* s : unionLayer.Loop()) {
            first = s;
            break;
        }
        frame = first ? first->CreateCopyCS(input.CS()) : nullptr;
        if (!frame)
            m_run.Info(QStringLiteral("切出用のポリゴンが作れませんでした - クリッピング枠レイヤーを修正してください"));
        return frame != nullptr;
    };
    return clipInto(input, onlySelected, output, threads, ready,
                    [&](const std::vector<const TGIS_Shape*>& shapes, const TGIS_OverlayOptions& options) {
                        return GisClipShapes(shapes, *frame, options);
                    });
}

bool TClipLogic::clipLayers(const TGIS_LayerVector& input, const TGIS_ClipFrame& frame, bool onlySelected,
                            std::unique_ptr<TGIS_LayerVector>& output, int threads)
{
    // This frame needs no conversion, so there is nothing to prepare.
    return clipInto(input, onlySelected, output, threads, [] { return true; },
                    [&](const std::vector<const TGIS_Shape*>& shapes, const TGIS_OverlayOptions& options) {
                        return GisClipShapes(shapes, frame, options);
                    });
}

// The shared part of both clipLayers forms: makes the output layer, runs the clip and copies
// shapes and attributes. The output is set on success alone; after a cancel or a failure it stays
// null.
bool TClipLogic::clipInto(const TGIS_LayerVector& input, bool onlySelected, std::unique_ptr<TGIS_LayerVector>& output,
                          int threads, const std::function<bool()>& ready, const ClipRun& run)
{
    output.reset();
    const QString name = input.Name() + QStringLiteral("_clip");
    // A layer left by an earlier run under the same name is removed, so running again replaces the
    // result instead of adding a second one.
    if (m_map.Get(name))
        m_map.Delete(name);
    auto out = std::make_unique<TGIS_LayerVector>();
    out->SetName(name);
    out->SetCS(input.CS());
    out->Open();
    out->SetDefaultShapeType(input.DefaultShapeType());
    out->SetDefaultDimension(input.DefaultDimension());
    // The attribute fields are set up before shapes arrive, so that CopyFields below finds them.
    out->ImportStructure(input);
    if (!ready())
        return false;

    const auto snap = input.Snapshot();
    std::vector<const TGIS_Shape*> shapes;
    shapes.reserve(snap->Shapes.size());
    // Shapes that are not selected become null instead of being left out, which keeps positions
    // equal to those in the snapshot. With three shapes and only the second selected, the list is
    // null, shape 1, null.
    for (const TGIS_Shape& s : snap->Shapes)
        shapes.push_back(!onlySelected || s.IsSelected() ? &s : nullptr);

    TGIS_ClipResult r = inStage(threads, [&](const TGIS_OverlayOptions& options) { return run(shapes, options); });
    if (r.Status == TGIS_OverlayStatus::Cancelled)
        return false;
    if (r.Status == TGIS_OverlayStatus::Failed) {
        m_run.Fail(QStringLiteral("%1 を切り出せませんでした\n%2").arg(input.Name(), ClipFailureText(r.Error)));
        return false;
    }
    out->Lock();
    for (size_t k = 0; k < r.Shapes.size(); ++k) {
        // No shape at this position means nothing to add for it.
        if (!r.Shapes[k])
            continue;
        TGIS_Shape* added = out->AddShape(*r.Shapes[k], false);
        // Position k in the result belongs to position k in the snapshot, whose UID leads to the
        // attributes in the live layer. If the shape is no longer there, the clipped geometry is
        // added without them.
        const TGIS_Shape* source = input.GetShape(snap->Shapes[k].Uid());
        if (added && source)
            added->CopyFields(*source);
    }
    out->Unlock();
    output = std::move(out);
    return true;
}

TToolRunResult TClipLogic::Run(const TClipParams& p)
{
    // Clears the list of the previous run, which would otherwise show up in this run's closing
    // message.
    m_frameSkipped.clear();
    // What the kernel raised is said in the system's words, not the library's.
    return RunToolSteps(m_run, [&] { return runSteps(p); }, QStringLiteral("切り出し中にエラーが発生しました"));
}

bool TClipLogic::runSteps(const TClipParams& p)
{
    // Output settings are checked before the costly frame work. Multiple input needs an existing
    // folder, since the file names are made from the layer names; single input needs a non-empty
    // path. Without saving, the path is not looked at.
    if (p.MultiLayer && p.Save && (p.Path.isEmpty() || !QFileInfo(p.Path).isDir())) {
        m_run.Warn(QStringLiteral("出力フォルダを正しく指定してください"));
        return false;
    }
    if (p.Save && p.Path.isEmpty()) {
        m_run.Warn(QStringLiteral("保存ファイル名を指定してください."));
        return false;
    }
    TGIS_LayerVector* frame = vectorLayerNamed(&m_map, p.ClippingLayer);
    if (!frame) {
        m_run.Info(QStringLiteral("クリッピング枠レイヤーが正しく選択されていません"));
        return false;
    }
    // Inputs in the frame's system are cut by the frame made cell by cell;
    // any other system takes the union made whole, then converted.
    bool frameSystem = true;
    // One input in a different system sends all of them through the union. A layer without a
    // coordinate system counts as matching, and names that are not vector layers are passed over
    // here and reported in the loop below.
    for (const QString& inputName : p.InputLayers)
        if (const TGIS_LayerVector* input = vectorLayerNamed(&m_map, inputName))
            frameSystem = frameSystem && (!input->CS() || !frame->CS() || frame->CS()->SameDefinition(*input->CS()));
    std::unique_ptr<TGIS_ClipFrame> cut;
    std::unique_ptr<TGIS_LayerVector> unionLayer;
    if (frameSystem)
        cut = makeFrame(*frame, p.ClippingOnlySelected, p.Threads);
    else
        unionLayer = makeUnion(*frame, p.ClippingOnlySelected, p.Threads);
    // Whichever form was tried, its maker has already added the message, or the user cancelled.
    if (!cut && !unionLayer)
        return false;
    if (p.InputLayers.isEmpty()) {
        m_run.Info(QStringLiteral("対象レイヤーが正しく選択されていません"));
        return false;
    }
    const QString frameName = frame->Name();
    for (const QString& inputName : p.InputLayers) {
        TGIS_LayerVector* input = vectorLayerNamed(&m_map, inputName);
        // Stopping here leaves the results of earlier inputs on the map.
        if (!input) {
            m_run.Info(QStringLiteral("対象レイヤーが正しく選択されていません"));
            return false;
        }
        if (input == frame) {
            m_run.Info(QStringLiteral("対象レイヤーとクリッピング枠レイヤー \"%1\" が同じです！").arg(frameName));
            return false;
        }
        std::unique_ptr<TGIS_LayerVector> output;
        const bool clipped = cut ? clipLayers(*input, *cut, p.InputOnlySelected, output, p.Threads)
                                 : clipLayers(*input, *unionLayer, p.InputOnlySelected, output, p.Threads);
        if (clipped) {
            if (p.Save) {
                // In the folder "D:/out", the input roads is written to "D:/out/roads_clip.shp";
                // in single mode the path is used as given.
                const QString path = p.MultiLayer ? QDir(p.Path).filePath(output->Name() + QStringLiteral(".shp"))
                                                  : p.Path;
                QString why;
                // A failed save ends in a message with the path and the reason, not in a return,
                // so the steps below still run.
                if (!saveLayerAs(&m_map, output, path, true, &why)) {
                    QString text = QStringLiteral("%1 - 保存に失敗しました!").arg(path);
                    if (!why.isEmpty())
                        text += QLatin1Char('\n') + why;
                    m_run.Info(text);
                }
            }
            // An empty result is reported but still added to the map.
            if (!output->FindFirst())
                m_run.Info(
                    QStringLiteral("%1 - 対象の図形が見つかりませんでした（データは空です）").arg(output->Name()));
            // The position is worked out from the input before Add changes the map's layers, and
            // is set afterwards because the output is moved into the map.
            const int z = input->ZOrder() - 1;
            TGIS_Layer* added = m_map.Add(std::move(output));
            added->SetZOrder(z);
        }
    }
    // Frame polygons that were left out are named at the end, so the user learns that the cut was
    // made without them.
    QString done = QStringLiteral("処理完了");
    if (!m_frameSkipped.isEmpty())
        done += QStringLiteral("\nクリッピング枠レイヤー \"%1\" の次の図形は正しくないため使いませんでした：\n%2")
                    .arg(frameName, frameShapeList(m_frameSkipped));
    m_run.Info(done);
    return true;
}
