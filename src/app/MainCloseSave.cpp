#include "app/MainCloseSave.h"

#include "app/ProjectFile.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"

#include <QStringList>

namespace {

QString layerLabel(const TGIS_LayerVector& layer)
{
    return layer.Caption().isEmpty() || layer.Caption() == layer.Name()
        ? layer.Name()
        : QStringLiteral("%1(%2)").arg(layer.Caption(), layer.Name());
}

} // namespace

bool IsReadFileLayer(const TGIS_LayerVector& layer)
{
    return layer.ClassName() == QLatin1String("TGIS_LayerVector") && HasSaveTarget(layer);
}

bool HasSaveTarget(const TGIS_LayerVector& layer)
{
    // A file, or a store named by an inline definition (a GeoPackage table, a
    // PostGIS table of a QGIS project): both are saved.
    return !layer.Path().isEmpty();
}

QString CloseSaveReadFileQuestion(const QList<TGIS_LayerVector*>& layers)
{
    QStringList lines;
    for (const TGIS_LayerVector* l : layers)
        lines << QStringLiteral("%1 → %2").arg(layerLabel(*l), l->Path());
    return QStringLiteral("読み込んだファイルのレイヤーが変更されています。\r"
                          "次のシェープファイルに保存してから終了しますか？\r\r%1")
        .arg(lines.join(u'\r'));
}

QString CloseSaveFailedMessage(const QList<TLayerSaveFailure>& failures)
{
    return QStringLiteral("次のレイヤーを保存できなかったので終了しません\r"
                          "(変更はまだ保存されていません)\r\r%1")
        .arg(LayerSaveFailureLines(failures));
}

bool SaveLayersForClose(TGIS_ViewerWnd& viewer, TCloseSaveMode mode)
{
    if (viewer.IsEmpty())
        return true;
    bool writeReadFileLayers = true;
    if (mode == TCloseSaveMode::AskUser) {
        QList<TGIS_LayerVector*> readFile;
        for (TGIS_LayerVector* l : LayersToSave(viewer))
            if (IsReadFileLayer(*l))
                readFile << l;
        if (!readFile.isEmpty()) {
            platform::MessageRequest ask;
            ask.kind = platform::MsgKind::Question;
            ask.text = CloseSaveReadFileQuestion(readFile);
            ask.buttons = {platform::MsgButton::Yes, platform::MsgButton::No, platform::MsgButton::Cancel};
            ask.defaultButton = platform::MsgButton::Yes;
            switch (platform::showMessage(ask)) {
            case platform::MsgButton::Yes:
                break;
            case platform::MsgButton::No:
                // The user lets these edits go.
                writeReadFileLayers = false;
                break;
            default:
                return false;
            }
        }
    }
    const QList<TLayerSaveFailure> failed =
        SaveChangedLayersReporting(viewer, [writeReadFileLayers](const TGIS_LayerVector& l) {
            return HasSaveTarget(l) && (writeReadFileLayers || !IsReadFileLayer(l));
        });
    if (failed.isEmpty())
        return true;
    if (mode == TCloseSaveMode::Unattended) {
        for (const TLayerSaveFailure& f : failed)
            qWarning("brevant: %s could not be saved, the program keeps running: %s", qPrintable(f.name),
                     qPrintable(f.reason));
        return false;
    }
    platform::showWarning(CloseSaveFailedMessage(failed));
    return platform::askYesNo(kCloseWithoutSavingQuestion, false);
}
