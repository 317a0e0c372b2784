/*
 * Opens chosen map files one after another, closes the legend's layer once its edits are stored,
 * and exports a vector layer to a new shapefile. The commands find the window through frmMain and
 * the layer through the legend selection. SaveCurrentLayerAsShape turns that selection into a
 * vector layer and passes it to SaveLayerAsShape, which can also be called with a file name and
 * then shows no dialog. Before anything is written, sameDataFile compares the target with the
 * layer's source.
 */
#include "app/LayerFileCommands.h"

#include "app/AddLayerFromFile.h"
#include "app/MainFileDialogs.h"
#include "app/MainDataPanel.h"
#include "app/MainFrm.h"
#include "app/MainSearch.h"
#include "app/ProjectFile.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString sameFileKey(const QString& path)
{
    const QFileInfo fi(path);
    // canonicalFilePath is empty for a file that does not exist, which is usual for a new target,
    // so the absolute path stands in. Lower case makes "A.SHP" and "a.shp" one key.
    const QString canonical = fi.canonicalFilePath();
    return (canonical.isEmpty() ? fi.absoluteFilePath() : canonical).toLower();
}

bool sameDataFile(const TGIS_LayerVector& layer, const QString& target)
{
    // A source that is empty or begins with '[' is not compared as a file, so it blocks no target.
    const QString source = layer.Path();
    if (source.isEmpty() || source.startsWith(u'['))
        return false;
    // A shapefile is several files: the same base name in the same folder is the same data.
    const QFileInfo s(source), t(target);
    // For "/d/Road.shp" and "/d/road.dbf" both keys become "/d/road", so they count as the same
    // data. The rule is limited to SHP sources: "/d/road.gml" may still be exported to
    // "/d/road.shp".
    const QString sBase = sameFileKey(s.absolutePath()) + u'/' + s.completeBaseName().toLower();
    const QString tBase = sameFileKey(t.absolutePath()) + u'/' + t.completeBaseName().toLower();
    return sameFileKey(source) == sameFileKey(target) ||
           (GisFileHasFormatExtension(source, QStringLiteral("SHP")) && sBase == tBase);
}

} // namespace

QString VectorFileFilter()
{
    // Label and patterns alternate, parted by '|'; a new extension belongs in the first pattern
    // list.
    return QStringLiteral(
        "地図ファイル|*.shp;*.dgn;*.mif;*.dxf;*.dwg;*.gml;*.xml;*.mdb;*.sqlite;*.gpkg;*.geojson;*.topojson;"
        "*.tif;*.tiff;*.jpg;*.jpeg;*.bmp;*.png;*.dm;*.dat;*.nig;*.nif2;*.nif;*.vrx;*.ptg;*.csv;*.kml;*.kmz;"
        "*.adf;*.osm;*.dem;*.ttkls;*.ttkwp;*.ttkps|全てのファイル(*.*)|*.*");
}

QString TrimClosingParenthesis(const QString& fileName)
{
    // One parenthesis goes at most: "a.shp))" becomes "a.shp)".
    return fileName.endsWith(u')') ? fileName.chopped(1) : fileName;
}

void DeleteShapeSideFiles(const QString& shapefile, bool keepFieldAlias)
{
    const QFileInfo fi(shapefile);
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    // The results of remove are ignored, as a side file that is not there is no error. The ".shp",
    // ".shx" and ".dbf" files are left alone.
    for (const char* ext : {".cpg", ".bak", ".prj"})
        QFile::remove(base + QLatin1String(ext));
    if (!keepFieldAlias)
        QFile::remove(base + QStringLiteral(".shp.fld"));
}

void OpenVectorFiles()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::OpenMany;
    r.filter = VectorFileFilter();
    r.rememberAs = kOpenLayerDialog;
    for (const QString& file : ChooseFiles(r, w)) {
        const AddLayerResult res = AddLayerFromFile(*w->GIS, w->GIS_ControlLegendLayer, w->GIS_ControlLegendGroup, file);
        if (res.failed)
            platform::showError(FileReadErrorMessage(file, res.error));
    }
}

void CloseCurrentLayer()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    TGIS_Layer* selected = w->GIS_ControlLegendLayer->GIS_Layer();
    if (!selected) {
        platform::showWarning(QStringLiteral("先に対象を選択してから実行してください"));
        return;
    }
    TGIS_LayerVector* v = nullptr;
    // A layer that is no vector layer, has nothing to save or is read-only by either test goes
    // straight to the delete.
    if (FindVectorLayer(v, *w->GIS, selected->Name()) >= 0 && v && v->MustSave() && !v->IsReadOnly() &&
        !IsLayerReadOnly(*v)) {
        v->RecalcExtent();
        if (!v->SaveAll()) {
            // Closing now would throw the edits away: the layer stays.
            platform::showWarning(QStringLiteral("%1(%2)を保存できなかったので閉じません\r%3")
                                      .arg(v->Caption(), v->Name(), v->LastError()));
            return;
        }
    }
    // The extent is taken after the delete so that it covers just the remaining layers. The
    // selected pointer must not be used past this line.
    w->GIS->Delete(selected);
    w->GIS->SetRestrictedExtent(w->GIS->Extent());
    w->GIS->InvalidateWholeMap();
    if (TDataPanel* panel = MainDataPanel())
        panel->CloseDataSet();
}

bool SaveLayerAsShape(TGIS_LayerVector& layer, const QString& fileName, const QString& query, QString* error)
{
    QString target = fileName;
    const bool fromDialog = target.isEmpty();
    if (fromDialog) {
        TFileDialogRequest r;
        r.kind = TFileDialogRequest::Kind::Save;
        r.defaultSuffix = QStringLiteral("shp");
        r.filter = QStringLiteral("シェイプファイル(*.shp)|*.shp");
        const QStringList chosen = ChooseFiles(r, frmMain);
        // An empty choice is a cancel and returns true with *error untouched, so the caller
        // reports no failure.
        if (chosen.isEmpty())
            return true;
        target = TrimClosingParenthesis(chosen.first());
    }
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // This must come before the export, which reads the layer while it fills the target.
    if (sameDataFile(layer, target))
        return fail(QStringLiteral("保存先が元のレイヤーのファイルと同じなので保存できません\r%1").arg(target));
    TGIS_LayerSHP shp;
    // Name, path, code page and coordinate system are set before ExportLayer fills the layer and
    // SaveAll writes it.
    shp.SetName(QFileInfo(target).completeBaseName());
    shp.SetPath(target);
    shp.SetCodePage(932);
    // The copy says what it is: its system in ".prj", its text encoding in ".cpg".
    shp.SetCS(layer.CS());
    if (!layer.ExportLayer(shp, layer.Extent(), TGIS_ShapeType::Unknown, query))
        return fail(shp.LastError());
    if (!shp.SaveAll())
        return fail(shp.LastError());
    // A caller that passed a file name gets no message and reports the result itself.
    if (fromDialog)
        platform::showInfo(QStringLiteral("保存完了"));
    return true;
}

void SaveCurrentLayerAsShape()
{
    TfrmMain* w = frmMain;
    TGIS_LayerVector* v = nullptr;
    TGIS_Layer* selected = w ? w->GIS_ControlLegendLayer->GIS_Layer() : nullptr;
    // A failure says which layer was meant, or that none was chosen.
    QString why;
    if (!selected) {
        why = QStringLiteral("先に対象のレイヤーを選択してください");
    } else {
        const QString named = QStringLiteral("%1(%2)").arg(selected->Caption(), selected->Name());
        if (FindVectorLayer(v, *w->GIS, selected->Name()) < 0 || !v) {
            v = nullptr;
            why = named + QStringLiteral("\r正しくベクトルレイヤーを選択してから実行してください");
        } else if (!SaveLayerAsShape(*v, QString(), QString(), &why)) {
            // The layer comes first and the reason on the next line; without a reason the layer
            // stands alone.
            why = why.isEmpty() ? named : named + u'\r' + why;
        } else {
            return;
        }
    }
    // Reached by failures alone: a finished or cancelled save has returned above.
    platform::MessageRequest r;
    r.text = QStringLiteral("レイヤー保存に失敗\r") + why;
    platform::showMessage(r);
}
