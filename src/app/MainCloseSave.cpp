/*
 * Decides whether the program may close and what becomes of edited vector layers.
 * SaveLayersForClose is the entry point: it asks about layers that cannot be kept and about layers
 * read from exchange files, then saves the rest through a filter and turns the failures into a
 * verdict. Both the questions and the filter rest on the same tests, HasSaveTarget and isReadOnly,
 * so a layer is described by the reason it was picked for. The recovery path takes whatever
 * UnsavedLayers still reports and writes a copy of each to a GeoPackage, so it belongs after the
 * normal save.
 */
#include "app/MainCloseSave.h"

#include "app/ProjectFile.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/brevantLib.h"
#include "shared/env.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

QString layerLabel(const TGIS_LayerVector& layer)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a caption is not
    // taken for a placeholder.
    return layer.Caption().isEmpty() || layer.Caption() == layer.Name()
        ? layer.Name()
        : QStringLiteral("%1(%2)").arg(layer.Caption(), layer.Name());
}

bool isReadOnly(const TGIS_LayerVector& layer)
{
    return layer.IsReadOnly() || IsLayerReadOnly(layer);
}

// Why the close cannot keep the layer's changes.
QString lostReason(const TGIS_LayerVector& layer)
{
    // Meant for layers LayersLostAtClose would pick: one that has a target can only be there
    // because it is read-only.
    return HasSaveTarget(layer) ? QStringLiteral("読み取り専用") : QStringLiteral("保存先のファイルがありません");
}

void logLine(const QString& text)
{
    std::fprintf(stderr, "brevant: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// A file name from a layer name: characters no folder may hold become "_".
QString recoveryFileName(const QString& layerName, const QStringList& taken)
{
    // For example "a/b" gives "a_b.gpkg", and a later "A/B" gives "A_B_2.gpkg": the comparison
    // ignores case because some file systems do.
    QString base = layerName.isEmpty() ? QStringLiteral("layer") : layerName;
    for (QChar& c : base)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            c = u'_';
    // A leading dot would make the file hidden on Unix.
    if (base.startsWith(u'.'))
        base.prepend(u'_');
    QString name = base + QStringLiteral(".gpkg");
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = QStringLiteral("%1_%2.gpkg").arg(base).arg(n);
    return name;
}

} // namespace

QList<TGIS_LayerVector*> LayersLostAtClose(TGIS_ViewerWnd& viewer)
{
    QList<TGIS_LayerVector*> out;
    // A layer counts as lost when either test fails, so a read-only layer is listed even though it
    // has a path.
    for (TGIS_LayerVector* l : UnsavedLayers(viewer))
        if (!HasSaveTarget(*l) || isReadOnly(*l))
            out << l;
    return out;
}

QString CloseDiscardQuestion(const QList<TGIS_LayerVector*>& layers)
{
    QStringList lines;
    for (const TGIS_LayerVector* l : layers)
        lines << QStringLiteral("%1: %2").arg(layerLabel(*l), lostReason(*l));
    return QStringLiteral("次のレイヤーの変更は保存できないため、終了すると失われます。\r\r%1\r\r"
                          "変更を破棄して終了しますか？")
        .arg(lines.join(u'\r'));
}

bool NobodyAnswers()
{
    if (!platform::isNonInteractive())
        return false;
    // The handler can only be read by replacing it, so it is taken out, tested and put straight
    // back; nothing may show a message in between.
    std::unique_ptr<platform::MessageHandler> handler = platform::setMessageHandler(nullptr);
    const bool none = !handler;
    platform::setMessageHandler(std::move(handler));
    return none;
}

QString NewRecoveryFolder()
{
    return PerUserFolder() + QStringLiteral("/recovery/") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
}

QStringList KeepUnsavedLayersForRecovery(TGIS_ViewerWnd& viewer, const QString& folder)
{
    QStringList written;
    const QList<TGIS_LayerVector*> unsaved = UnsavedLayers(viewer);
    if (unsaved.isEmpty())
        return written;
    // mkpath also succeeds when the folder already exists. On failure the loop still runs, so that
    // each layer gets its line in the log.
    const bool folderMade = QDir().mkpath(folder);
    QStringList names;
    for (TGIS_LayerVector* l : unsaved) {
        // Worked out before the recovery write, so it tells why the layer stayed unsaved and not
        // how the copy went.
        const QString why = !HasSaveTarget(*l) || isReadOnly(*l) ? lostReason(*l)
                            : l->LastError().isEmpty()         ? QStringLiteral("レイヤーを保存できませんでした")
                                                               : l->LastError();
        const QString name = recoveryFileName(l->Name(), names);
        // The name is reserved even if the write then fails, so two layers of one run never share
        // a file.
        names << name;
        const QString target = folder + u'/' + name;
        TGIS_IssueList issues;
        QString problem;
        if (!folderMade)
            problem = QStringLiteral("フォルダを作成できません: %1").arg(folder);
        else if (!GisWriteLayer(*l, target, issues)) {
            // Only the first error is reported; an empty problem after the loop would read as
            // success below, hence the general text.
            for (const TGIS_Issue& i : issues)
                if (i.Severity == TGIS_IssueSeverity::Error && problem.isEmpty())
                    problem = i.Message;
            if (problem.isEmpty())
                problem = QStringLiteral("書き込めませんでした");
        }
        const QString who = layerLabel(*l);
        if (problem.isEmpty()) {
            written << target;
            // Line breaks in the reason become blanks to keep the entry on one line.
            logLine(QStringLiteral("%1 は保存されていません (%2)。変更は %3 に残しました")
                        .arg(who, QString(why).replace(u'\r', u' ').replace(u'\n', u' '), target));
        } else {
            logLine(QStringLiteral("%1 は保存されていません (%2)。復旧用のファイルも書き込めませんでした: %3")
                        .arg(who, QString(why).replace(u'\r', u' ').replace(u'\n', u' '), problem));
        }
    }
    return written;
}

bool IsReadFileLayer(const TGIS_LayerVector& layer)
{
    // The exact class name is compared, so layers of derived classes, such as shapefile layers, do
    // not count.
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
        // What no save can keep goes only when the user says so.
        const QList<TGIS_LayerVector*> lost = LayersLostAtClose(viewer);
        // The question defaults to no, and a no returns before anything has been written.
        if (!lost.isEmpty() && !platform::askYesNo(CloseDiscardQuestion(lost), false))
            return false;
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
            // Cancel, or any answer other than Yes and No, keeps the program open.
            default:
                return false;
            }
        }
    }
    const QList<TLayerSaveFailure> failed =
        SaveChangedLayersReporting(viewer, [writeReadFileLayers](const TGIS_LayerVector& l) {
            // After a No, a read-file layer is filtered out and so cannot turn up as a failure;
            // other layers with a target are still saved.
            return HasSaveTarget(l) && (writeReadFileLayers || !IsReadFileLayer(l));
        });
    if (failed.isEmpty()) {
        // Nobody to ask at a maintenance stop: what no save can keep (a tool's
        // result, an edited read-only layer) goes to recovery files first.
        if (mode == TCloseSaveMode::Unattended && !LayersLostAtClose(viewer).isEmpty())
            KeepUnsavedLayersForRecovery(viewer, NewRecoveryFolder());
        return true;
    }
    // A failed save refuses the close here, before any recovery file is written; the caller gets
    // false and the edits stay in memory.
    if (mode == TCloseSaveMode::Unattended) {
        for (const TLayerSaveFailure& f : failed)
            qWarning("brevant: %s could not be saved, the program keeps running: %s", qPrintable(f.name),
                     qPrintable(f.reason));
        return false;
    }
    platform::showWarning(CloseSaveFailedMessage(failed));
    // The answer is the result: yes lets the close go on without the failed layers, and the
    // default is no.
    return platform::askYesNo(kCloseWithoutSavingQuestion, false);
}
