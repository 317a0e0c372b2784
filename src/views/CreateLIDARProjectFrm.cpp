/*
 * Builds the XML text of a smart project that lists each point-cloud file twice, and runs the
 * window that collects its inputs. A click on the start button takes a snapshot of the controls
 * with Request(), LidarSmartProjectText turns it into lines, and WriteLidarSmartProject saves them
 * as one block, so the project file is not touched until the whole text exists. The text functions
 * need no window; the onCaption callback is their link to one. The window reads its settings at
 * its first show and writes them back in its destructor, and m_loaded ties the two together.
 */
#include "views/CreateLIDARProjectFrm.h"

#include "kernel/GisLayerLAS.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/SaveFile.h"
#include "shared/env.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

QPointer<TfrmCreateLIDARProject> frmCreateLIDARProject;

namespace {

// One line with a whole element, indented by the given number of spaces. Only the value is
// escaped; the tag name goes in as it is, so it has to be a plain Latin-1 literal.
QString element(int indent, const char* name, const QString& value)
{
    const QString n = QString::fromLatin1(name);
    return QString(indent, u' ') + u'<' + n + u'>' + value.toHtmlEscaped() + QStringLiteral("</") + n + u'>';
}

// Fixed notation with eight decimals and a "." whatever the user's locale, because a program reads
// the result: 1/500 becomes "0.00200000".
QString scaleText(double v)
{
    return QString::asprintf("%.8f", v);
}

// The path as the project stores it: relative to the project's folder, "/" between folders.
QString projectRelativePath(const QString& file, const QString& projectFolder)
{
    // With the project in D:/work, the file D:/work/las/a.las gives "las/a.las" and D:/other/a.las
    // gives "../other/a.las". On Windows a file on another drive has no relative path, and Qt then
    // returns the absolute one.
    const QFileInfo fi(file);
    const QString rel = QDir(projectFolder).relativeFilePath(fi.absolutePath());
    // For a file beside the project the relative folder is "."; it is dropped so that the entry is
    // the bare file name and not "./a.las".
    const QString folder = rel.isEmpty() || rel == u"." ? QString() : QDir::fromNativeSeparators(rel) + u'/';
    return folder + fi.fileName();
}

// Wraps the lines made by the callback in one Layer element. The callback runs at once, between
// the opening and closing lines, so it may capture the caller's locals by reference. Name and path
// stand in double-quoted attributes and are escaped here, so callers pass them raw. closeIndent
// moves the closing tag alone.
void layerLines(QStringList& lines, int closeIndent, const QString& name, const QString& path,
                const std::function<void(QStringList&)>& section)
{
    lines << QStringLiteral("    <Layer Name=\"%1\" Path=\"%2\">").arg(name.toHtmlEscaped(), path.toHtmlEscaped());
    lines << QStringLiteral("      <Sections>");
    section(lines);
    lines << QStringLiteral("      </Sections>");
    lines << QString(closeIndent, u' ') + QStringLiteral("</Layer>");
}

} // namespace

// The parameters take maxScale before minScale, while the lines are written with MinScale first.
// All the texts are plain strings, so two swapped arguments still compile; check the order at each
// call.
void WriteLidarSection(QStringList& lines, const QString& caption, const QString& size, bool hideFromLegend,
                       const QString& maxScale, const QString& minScale, const QString& color, const QString& smartSize)
{
    lines << QStringLiteral("        <Section>");
    // The element is left out altogether when the section belongs in the legend; no "NO" is
    // written.
    if (hideFromLegend)
        lines << element(8, "HideFromLegend", QStringLiteral("YES"));
    lines << element(10, "CodePage", QStringLiteral("932"));
    lines << element(10, "Caption", caption);
    lines << element(10, "Visible", QStringLiteral("YES"));
    lines << element(10, "Ground", QStringLiteral("AboveZero"));
    lines << QStringLiteral("          <Marker>");
    lines << element(12, "Size", size);
    lines << element(12, "Color", color);
    lines << element(12, "SmartSize", smartSize);
    lines << QStringLiteral("          </Marker>");
    lines << element(10, "MinScale", minScale);
    lines << element(10, "MaxScale", maxScale);
    lines << element(10, "Active", QStringLiteral("YES"));
    lines << QStringLiteral("        </Section>");
}

QString LidarSmartProjectText(const TLidarProjectRequest& r, const QString& projectPath,
                              const std::function<void(const QString&)>& onCaption)
{
    bool ok = false;
    double s = r.ScaleText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(s) || s <= 0)
        s = 1; // not a number (nor a scale): 1
    const QString folder = QFileInfo(projectPath).absolutePath();
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    lines << QStringLiteral("<TatukGIS>");
    lines << QStringLiteral("  <Layers>");
    for (const QString& file : r.Files) {
        // Strips the last suffix only: "town.v2.las" keeps "town.v2" as its layer name.
        const QString base = QFileInfo(file).completeBaseName();
        const QString path = projectRelativePath(file, folder);
        const QString details = QStringLiteral("%1 - %2").arg(base, QStringLiteral("details"));
        const QString wide = QStringLiteral("%1 - %2").arg(base, QStringLiteral("wide"));
        // The detailed layer. For S = 500 it gets MaxScale 0.00200000 and MinScale 1.00000000.
        // LegendChoice 1 asks for the overview alone, so it is this section that gets hidden then.
        layerLines(lines, 4, base, path, [&](QStringList& l) {
            if (onCaption)
                onCaption(details);
            WriteLidarSection(l, details, r.SizeDetails, r.LegendChoice == 1, scaleText(1.0 / s), scaleText(1.0),
                              r.ColorDetails, r.SmartSizeDetails);
        });
        // The overview layer, on the same file with "?pcf" added to its path. Its MinScale uses s
        // + 1 so that it ends just short of the detailed range: for S = 500 it is 1/501, written
        // 0.00199601, against 0.00200000 above. LegendChoice 2 hides this one. Marker and smart
        // size are fixed at one pixel here; only the colour comes from the request.
        layerLines(lines, 3, base + u'_' + QStringLiteral("voxel"), path + QStringLiteral("?pcf"), [&](QStringList& l) {
            if (onCaption)
                onCaption(wide);
            WriteLidarSection(l, wide, QStringLiteral("SIZE:1px"), r.LegendChoice == 2, scaleText(0.0),
                              scaleText(1.0 / (s + 1)), r.ColorWide, QStringLiteral("SIZE:1px"));
        });
    }
    lines << QStringLiteral("  </Layers>");
    lines << QStringLiteral("</TatukGIS>");
    // join puts CRLF between the lines only, so the last one gets its own.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool WriteLidarSmartProject(const TLidarProjectRequest& r, const QString& projectPath, QString* error,
                            const std::function<void(const QString&)>& onCaption)
{
    // The whole text is made before the save starts, so the captions have all been reported by the
    // time a file error can occur.
    const QByteArray bytes = LidarSmartProjectText(r, projectPath, onCaption).toUtf8();
    QString why;
    if (!platform::saveFileBytes(projectPath, bytes, &why)) {
        // The message carries the path above the reason, ready to be shown as it is. Callers that
        // want only the result may pass a null error.
        if (error)
            *error = QStringLiteral("%1\n%2").arg(projectPath, why);
        return false;
    }
    return true;
}

TfrmCreateLIDARProject::TfrmCreateLIDARProject(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCreateLIDARProject"));
    setWindowTitle(QStringLiteral("点群用スマートプロジェクトを作成"));
    // Sets the object name and hands the widget back as its base type. The static_cast at each
    // call is valid because the widget was created as that very type in the same expression.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto* saveGroup = new QGroupBox(QStringLiteral("プロジェクトファイル保存先"), this);
    editSaveProjectFname = static_cast<QLineEdit*>(named(new QLineEdit(saveGroup), "editSaveProjectFname"));
    bbtnSaveProjectFile = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("指定"), saveGroup), "bbtnSaveProjectFile"));
    auto* sl = new QHBoxLayout(saveGroup);
    sl->addWidget(editSaveProjectFname);
    sl->addWidget(bbtnSaveProjectFile);

    auto* listGroup = new QGroupBox(QStringLiteral("対象の点群データリスト(*.las,*.laz)"), this);
    listFname = static_cast<QListWidget*>(named(new QListWidget(listGroup), "listFname"));
    bbtnAddLayers = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("追加"), listGroup), "bbtnAddLayers"));
    bbtnRemoveLayer = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("除去"), listGroup), "bbtnRemoveLayer"));
    bbtnRemoveAllLayer =
        static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("全て除去"), listGroup), "bbtnRemoveAllLayer"));
    bbtnAddLayers->setToolTip(QStringLiteral("レイヤーを追加します"));
    bbtnRemoveLayer->setToolTip(QStringLiteral("レイヤーを除去します"));
    bbtnRemoveAllLayer->setToolTip(QStringLiteral("全てのレイヤーを閉じます"));
    auto* ll = new QGridLayout(listGroup);
    // The list spans four rows while the buttons take rows 0 to 2, which leaves the last row free
    // beside it.
    ll->addWidget(listFname, 0, 0, 4, 1);
    ll->addWidget(bbtnAddLayers, 0, 1);
    ll->addWidget(bbtnRemoveLayer, 1, 1);
    ll->addWidget(bbtnRemoveAllLayer, 2, 1);

    auto* scaleGroup = new QGroupBox(QStringLiteral("広域表示と詳細表示の切り替え設定"), this);
    cmbScale = static_cast<QComboBox*>(named(new QComboBox(scaleGroup), "cmbScale"));
    // Editable, so a scale outside the list can be typed. Whatever text results goes to ScaleText
    // unchecked and is judged in LidarSmartProjectText.
    cmbScale->setEditable(true);
    cmbScale->addItems({"250", "500", "1000", "2500", "5000", "10000", "25000", "50000", "100000", "250000", "500000",
                        "1000000"});
    cmbScale->setCurrentText(QStringLiteral("500"));
    auto* scl = new QHBoxLayout(scaleGroup);
    scl->addWidget(new QLabel(QStringLiteral("縮尺 1/"), scaleGroup));
    scl->addWidget(cmbScale);
    scl->addWidget(new QLabel(QStringLiteral("で切り替える"), scaleGroup));

    // The order of the captions is part of the logic: the item index becomes LegendChoice without
    // any mapping.
    radiogrpDisplayLegend = new TRadioGroup(QStringLiteral("レジェンドパネルへの表示"),
                                            {QStringLiteral("両方とも"), QStringLiteral("広域のみ"), QStringLiteral("詳細のみ")}, this);
    radiogrpDisplayLegend->setObjectName(QStringLiteral("radiogrpDisplayLegend"));
    radiogrpDisplayLegend->setItemIndex(0);

    auto* wideGroup = new QGroupBox(QStringLiteral("広域表示の設定"), this);
    editColorWide = static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("ARGB:FF0000FF"), wideGroup), "editColorWide"));
    auto* wl = new QHBoxLayout(wideGroup);
    wl->addWidget(new QLabel(QStringLiteral("色"), wideGroup));
    wl->addWidget(editColorWide);

    auto* detailGroup = new QGroupBox(QStringLiteral("詳細表示の設定"), this);
    editColorDetails =
        static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("ARGB:FFFF0000"), detailGroup), "editColorDetails"));
    editSizeDetails = static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("SIZE:5pt"), detailGroup), "editSizeDetails"));
    editSmartSizeDetails =
        static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("SIZE:5m"), detailGroup), "editSmartSizeDetails"));
    auto* dl = new QGridLayout(detailGroup);
    dl->addWidget(new QLabel(QStringLiteral("色"), detailGroup), 0, 0);
    dl->addWidget(editColorDetails, 0, 1);
    dl->addWidget(new QLabel(QStringLiteral("サイズ"), detailGroup), 1, 0);
    dl->addWidget(editSizeDetails, 1, 1);
    dl->addWidget(new QLabel(QStringLiteral("スマートサイズ"), detailGroup), 2, 0);
    dl->addWidget(editSmartSizeDetails, 2, 1);

    bbtnStart = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("実行"), this), "bbtnStart"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(saveGroup);
    top->addWidget(listGroup);
    top->addWidget(scaleGroup);
    top->addWidget(radiogrpDisplayLegend);
    top->addWidget(wideGroup);
    top->addWidget(detailGroup);
    top->addWidget(bbtnStart);

    connect(bbtnAddLayers, &QPushButton::clicked, this, &TfrmCreateLIDARProject::bbtnAddLayersClick);
    connect(bbtnRemoveLayer, &QPushButton::clicked, this, &TfrmCreateLIDARProject::bbtnRemoveLayerClick);
    connect(bbtnRemoveAllLayer, &QPushButton::clicked, this, &TfrmCreateLIDARProject::bbtnRemoveAllLayerClick);
    connect(bbtnSaveProjectFile, &QPushButton::clicked, this, &TfrmCreateLIDARProject::bbtnSaveProjectFileClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateLIDARProject::bbtnStartClick);
}

// A window that was never shown has not loaded its settings and still holds the constructor's
// defaults; saving those would overwrite what the user had stored. The controls can still be read
// here, because child widgets are deleted later, in the QWidget destructor.
TfrmCreateLIDARProject::~TfrmCreateLIDARProject()
{
    if (!m_loaded)
        return;
    const QString ini = GetIniFileName();
    if (!ini.isEmpty())
        SaveCreateLIDARProjectSettings(ini, *this);
}

void TfrmCreateLIDARProject::showEvent(QShowEvent* event)
{
    // Loaded once, at the first show. A later show of the same window keeps what the user has
    // typed since.
    if (!m_loaded) {
        m_loaded = true;
        LoadCreateLIDARProjectSettings(GetIniFileName(), *this);
    }
    QDialog::showEvent(event);
}

// A copy of the controls' values. The list order becomes the layer order in the project, and a
// file listed twice yields two pairs of layers.
TLidarProjectRequest TfrmCreateLIDARProject::Request() const
{
    TLidarProjectRequest r;
    for (int i = 0; i < listFname->count(); ++i)
        r.Files << listFname->item(i)->text();
    r.ScaleText = cmbScale->currentText();
    r.LegendChoice = radiogrpDisplayLegend->itemIndex();
    r.ColorWide = editColorWide->text();
    r.ColorDetails = editColorDetails->text();
    r.SizeDetails = editSizeDetails->text();
    r.SmartSizeDetails = editSmartSizeDetails->text();
    return r;
}

void TfrmCreateLIDARProject::bbtnAddLayersClick()
{
    TFileDialogRequest req;
    req.kind = TFileDialogRequest::Kind::OpenMany;
    req.title = QStringLiteral("プロジェクトに取り込みたい点群データを指定してください。");
    req.filter = QStringLiteral("点群データ(*.las,*.laz)|*.las;*.laz|全てのファイル(*.*)|*.*");
    req.defaultSuffix = QStringLiteral("las");
    // Each file is judged by itself, so a refused one brings a warning while the rest of the
    // selection is still added. A cancelled dialog gives no files and changes nothing.
    for (const QString& f : ChooseFiles(req, this)) {
        // A cloud the viewer cannot open has no place in the project.
        if (TGIS_LayerLAS::IsLazPath(f))
            platform::showWarning(TGIS_LayerLAS::LazMessage(f));
        else
            listFname->addItem(f);
    }
}

void TfrmCreateLIDARProject::bbtnRemoveLayerClick()
{
    QListWidgetItem* item = listFname->currentItem();
    // An item can be current without being selected, for example after a Ctrl+click that deselects
    // it. Both are required, so that a row which is not highlighted is not removed.
    if (!item || !item->isSelected()) {
        platform::showWarning(QStringLiteral("削除対象を正しく選択してください"));
        return;
    }
    // takeItem only detaches the item and passes its ownership to the caller, hence the delete.
    delete listFname->takeItem(listFname->row(item));
}

void TfrmCreateLIDARProject::bbtnRemoveAllLayerClick()
{
    listFname->clear();
}

void TfrmCreateLIDARProject::bbtnSaveProjectFileClick()
{
    TFileDialogRequest req;
    req.kind = TFileDialogRequest::Kind::Save;
    const QStringList chosen = ChooseFiles(req, this);
    // An empty result means cancelled; the path typed before stays.
    if (!chosen.isEmpty())
        editSaveProjectFname->setText(chosen.first());
}

void TfrmCreateLIDARProject::bbtnStartClick()
{
    const QString file = editSaveProjectFname->text().trimmed();
    // Only the folder has to exist, since the file itself may be new. A bare name is resolved
    // against the current directory and passes.
    if (file.isEmpty() || !QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        platform::showWarning(QStringLiteral("保存ファイル名を正しく指定してください"));
        return;
    }
    QString error;
    // The callback runs inside this call, so capturing this is enough. Each section caption
    // replaces the window title in turn.
    if (!WriteLidarSmartProject(Request(), file, &error, [this](const QString& caption) { setWindowTitle(caption); })) {
        platform::showError(error);
        return;
    }
    platform::showInfo(QStringLiteral("作成完了."));
}
