/*
 * Builds an in-memory layer that shows a picture at the shapes of a source layer, and runs the
 * dialog that gathers its inputs. The dialog packs its inputs into a request;
 * CreateSymbolPictureLayer checks the layer name and the store first, then walks the source shapes
 * and hands each one to the file or the store variant. Both variants turn a picture into a symbol
 * text through the kernel's symbol table, keyed by file path or store row, so shapes naming the
 * same picture share one decode. The set of layer names made here lives as long as the program and
 * decides which existing layers may be refilled.
 */
#include "data/stores/SymbolPicture.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisPictureSymbols.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/LocalPath.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "shared/fdsqlite.h"
#include "shared/progressFrm.h"
#include "shared/vrlibImage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <functional>

namespace {

// Names of the picture layers this tool made (upper-cased): the only existing
// layers it may empty.
QSet<QString>& pictureLayerNames()
{
    // One set for the whole program run. CreateSymbolPictureLayer adds to it and nothing here
    // removes a name, so membership alone does not prove that a layer is ours; the caller checks
    // the layer itself as well.
    static QSet<QString> names;
    return names;
}

// Gives a null image when the file cannot be read as a picture.
QImage readPictureFile(const QString& file)
{
    QImageReader reader(file);
    // Applies the orientation stored in the file's metadata, so a photograph taken with the camera
    // turned is shown upright.
    reader.setAutoTransform(true);
    // The format comes from the bytes and not from the suffix: a JPEG saved as .png still loads.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// The symbol text of the picture under the key, decoded once.
QString pictureSymbol(const QString& key, const std::function<QImage()>& decode)
{
    // A key that is already registered returns here without calling decode, so a file that changes
    // on disk later keeps the picture first read under its path.
    const QString known = GisPictureSymbolText(key);
    if (!known.isEmpty())
        return known;
    // Callers take an empty text as a failed picture and add no shape.
    return GisRegisterPictureSymbol(key, decode());
}

// The last step of both variants, reached only once the symbol text is known, so a shape without a
// picture is not created at all.
void addPictureShape(TGIS_LayerVector& pictures, const TGIS_Shape& source, const QString& symbol, const QString& size)
{
    // A point shape whatever the source: a line's or polygon's vertices each get the picture.
    TGIS_Shape* shape = pictures.CreateShape(TGIS_ShapeType::Point, source.Dimension());
    if (!shape)
        return;
    shape->CopyGeometry(source);
    shape->CopyFields(source);
    // The marker is set on the shape's own parameters and not on the layer's, which lets each
    // shape show a different picture.
    TGIS_ParamsSectionVector& p = shape->Params();
    p.Marker.Symbol = symbol;
    // An empty size text falls back to the default, SIZE:50pt.
    p.SetMarkerSizeAsText(size.isEmpty() ? QString::fromLatin1(kSymbolPictureDefaultSize) : size);
}

// Run-local: a picture that failed stays failed without a second decode.
struct RunCache {
    QHash<QString, QString> symbols;
};

} // namespace

// "2500" gives 1/2500 = 0.0004. Empty text, "abc", "0" and "-5" all give 1, so the division is not
// reached with zero or a negative number.
double SymbolPictureScale(const QString& denominator)
{
    bool ok = false;
    const double d = denominator.trimmed().toDouble(&ok);
    return ok && d > 0 ? 1.0 / d : 1.0;
}

// Returns 0 when added, where the store variant returns 1; the layer builder counts both, since it
// only tests for a result of at least 0.
int AddPictureSymbolFromFile(TGIS_LayerVector& pictures, const TGIS_Shape& source, const QString& file,
                             const QString& size)
{
    // Names made by macro lines arrive upper-cased: the file is found without case.
    const QFileInfo info(platform::resolvePathCase(platform::localPathFromStored(file)));
    // Also catches an empty name and a folder, for instance when the field of a shape is blank and
    // head plus tail name no file.
    if (!info.isFile())
        return -1;
    // The absolute path makes one key of different relative spellings of a file, and the prefix
    // keeps file keys apart from the store keys below.
    const QString symbol = pictureSymbol(QStringLiteral("file:") + info.absoluteFilePath(),
                                         [&] { return readPictureFile(info.absoluteFilePath()); });
    if (symbol.isEmpty())
        return -1;
    addPictureShape(pictures, source, symbol, size);
    return 0;
}

// Looks in the symbol table before the database, so the query runs only for a picture not yet
// registered. The query must already have its connection set.
int AddPictureSymbolFromStore(TGIS_LayerVector& pictures, const TGIS_Shape& source, const QString& name,
                              const QString& table, SqliteQuery& query, const QString& size)
{
    const QString store = query.connection ? query.connection->path() : QString();
    // Store path, table and name together form the key, so equal names in two stores stay apart.
    // Table and name are upper-cased because the lookup ignores case: a.jpg and A.JPG share one
    // entry.
    const QString key = QStringLiteral("store:") + store + u'|' + table.toUpper() + u'|' + name.toUpper();
    QString symbol = GisPictureSymbolText(key);
    if (symbol.isEmpty()) {
        if (!SelectAllFD(query, table, SqlClause(QStringLiteral("WHERE UPPER(FILENAME) = UPPER(?)"), {name})))
            return -1;
        // Only the first matching row is used, so with names that differ only in case one picture
        // serves them all.
        query.first();
        if (query.eof())
            return -1;
        QImage picture;
        if (DecodeStoredPicture(query.value(QStringLiteral("FILEBIN")).toByteArray(), picture) < 0)
            return -1;
        symbol = GisRegisterPictureSymbol(key, picture);
    }
    if (symbol.isEmpty())
        return -1;
    addPictureShape(pictures, source, symbol, size);
    return 1;
}

// Everything that can refuse the request comes before the progress form and the first change to
// the viewer. Past that point there is no early return, so CloseProgress is reached and a failing
// picture only costs its own shape.
int CreateSymbolPictureLayer(TGIS_LayerVector& source, TGIS_ViewerWnd& viewer, const TSymbolPictureRequest& r)
{
    const QString name = r.layerName.trimmed();
    auto refuse = [] {
        platform::showWarning(QStringLiteral("そのレイヤー名は既に存在しています"));
        return -1;
    };
    // The source's own name is refused whatever its case, because the target layer is emptied
    // before the source is read.
    if (name.isEmpty() || name.compare(source.Name(), Qt::CaseInsensitive) == 0)
        return refuse();
    // Any layer of that name must be an earlier picture layer of ours.
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        TGIS_Layer* l = viewer.Layer(i);
        if (l->Name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // All four must hold: same spelling, plain vector layer, no file behind it, and a name
        // recorded by an earlier run. With an earlier layer "Photos", asking for "photos" is
        // refused: the set holds PHOTOS, but the spelling differs.
        const bool ours = l->Name() == name && l->ClassName() == QLatin1String("TGIS_LayerVector") &&
                          l->Path().isEmpty() && pictureLayerNames().contains(name.toUpper());
        if (!ours)
            return refuse();
    }

    // Declared before the query that points at it, so it is destroyed after the query.
    platform::SqliteDatabase store;
    SqliteQuery query;
    // Types 0 and 1 leave the query without a connection, as they do not use it.
    if (r.type == 2) {
        if (OpenSQLiteFD(store, r.userFileStore) != 0) {
            platform::showWarning(QStringLiteral("ユーザーストアファイルを正しく指定してください"));
            return -1;
        }
        query.connection = &store;
    }

    ShowProgress(QStringLiteral("処理中"), QStringLiteral("ピクチャレイヤーを作成中"));
    PlaceProgressForm();
    TGIS_LayerVector* pictures = nullptr;
    EnsureTempLayer(pictures, viewer, name);
    // Recorded so that a later run with this name passes the ownership check above and may refill
    // the layer.
    pictureLayerNames().insert(name.toUpper());
    // A rebuild starts from an empty layer; otherwise the shapes of the earlier run would stay
    // beside the new ones.
    pictures->RevertShapes();
    if (!r.caption.isEmpty())
        pictures->SetCaption(r.caption);
    // Every field of this source (a rebuild may come from another one).
    pictures->ImportStructure(source);
    // The texts are denominators: "10000" becomes 0.0001, and text that is no number becomes 1.
    pictures->Params().MinScale = SymbolPictureScale(r.minScale);
    pictures->Params().MaxScale = SymbolPictureScale(r.maxScale);

    const int total = int(source.ShapeCount());
    int count = 0;
    int added = 0;
    for (TGIS_Shape* shape : source.Loop(source.Extent())) {
        ++count;
        UpdateProgress(QStringLiteral("処理中"), std::nullopt, count, total);
        // Stays -1 unless a variant reports success.
        int rc = -1;
        switch (r.type) {
        case 0:
            rc = AddPictureSymbolFromFile(*pictures, *shape, r.head, r.size);
            break;
        case 1:
            // Head "photos/", field value "A01" and tail ".jpg" give the file photos/A01.jpg.
            rc = AddPictureSymbolFromFile(*pictures, *shape, r.head + shape->GetFieldAsText(r.field) + r.tail, r.size);
            break;
        default:
            // The name is composed as for type 1 but is compared with FILENAME in the store, not
            // looked up on disk.
            rc = AddPictureSymbolFromStore(*pictures, *shape, r.head + shape->GetFieldAsText(r.field) + r.tail,
                                           QStringLiteral("t_userfile"), query, r.size);
            break;
        }
        if (rc >= 0)
            ++added;
    }
    // The layer has no file of its own, so it is not left marked for saving after the fill.
    pictures->SetMustSave(false);
    CloseProgress();
    viewer.InvalidateWholeMap();
    // Ten shapes of which three have no usable picture give 7; 0 is still a success, unlike the -1
    // of a refusal.
    return added;
}

// ---- The window ----------------------------------------------------------------------

TfrmSymbolPicture::TfrmSymbolPicture(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSymbolPicture"));
    setWindowTitle(QStringLiteral("シンボルピクチャ"));
    setWindowFlag(Qt::Window);
    auto* root = new QVBoxLayout(this);
    radiogrpShoriType = new TRadioGroup(QStringLiteral("ピクチャーファイル名"),
                                        {QStringLiteral("選択指定"), QStringLiteral("カスタム指定"),
                                         QStringLiteral("ユーザーファイルストア")},
                                        this);
    radiogrpShoriType->setObjectName(QStringLiteral("radiogrpShoriType"));
    // The selection is set before its signal is connected further down, as the layout update
    // touches widgets that do not exist yet.
    radiogrpShoriType->setItemIndex(0);
    root->addWidget(radiogrpShoriType);

    gboxPictureFileName = new QGroupBox(this);
    auto* fileRow = new QHBoxLayout(gboxPictureFileName);
    editPictureFname = new QLineEdit(gboxPictureFileName);
    editPictureFname->setObjectName(QStringLiteral("editPictureFname"));
    bbtnMinimapProject = new QPushButton(QStringLiteral("選択"), gboxPictureFileName);
    fileRow->addWidget(editPictureFname, 1);
    fileRow->addWidget(bbtnMinimapProject);
    root->addWidget(gboxPictureFileName);

    // Shared by types 1 and 2; the store row at its end is shown for type 2 only.
    gboxCustomFileName = new QGroupBox(this);
    auto* custom = new QFormLayout(gboxCustomFileName);
    editAddTextToHead = new QLineEdit(gboxCustomFileName);
    cmbField = new QComboBox(gboxCustomFileName);
    editAddTextToTail = new QLineEdit(gboxCustomFileName);
    editUserFileStore = new QLineEdit(gboxCustomFileName);
    bbtnUserFileStore = new QPushButton(QStringLiteral("選択"), gboxCustomFileName);
    custom->addRow(QStringLiteral("前に付加する文字"), editAddTextToHead);
    custom->addRow(QStringLiteral("フィールド名"), cmbField);
    custom->addRow(QStringLiteral("後に付加する文字"), editAddTextToTail);
    auto* storeRow = new QHBoxLayout;
    storeRow->addWidget(editUserFileStore, 1);
    storeRow->addWidget(bbtnUserFileStore);
    custom->addRow(storeRow);
    root->addWidget(gboxCustomFileName);

    auto* form = new QFormLayout;
    editLayerName = new QLineEdit(this);
    editLayerCaption = new QLineEdit(this);
    editSize = new QLineEdit(QString::fromLatin1(kSymbolPictureDefaultSize), this);
    form->addRow(QStringLiteral("レイヤー名"), editLayerName);
    form->addRow(QStringLiteral("表示名"), editLayerCaption);
    form->addRow(QStringLiteral("出力ピクチャーサイズ"), editSize);
    root->addLayout(form);
    radiogrpExtent = new TRadioGroup(QStringLiteral("範囲"), {QStringLiteral("全て")}, this);
    radiogrpExtent->setItemIndex(0);
    root->addWidget(radiogrpExtent);
    // The list as the window has always offered it (three values come twice).
    const QStringList scales{"10",    "25",    "50",     "100",    "250",    "500",    "1000",
                             "2500",  "5000",  "10000",  "25000",  "50000",  "100000", "250000",
                             "500000", "100000", "250000", "500000", "1000000"};
    auto* scaleRow = new QFormLayout;
    cmbScaleFilterMin = new QComboBox(this);
    cmbScaleFilterMax = new QComboBox(this);
    for (QComboBox* c : {cmbScaleFilterMin, cmbScaleFilterMax}) {
        // Editable, so a denominator outside the list can be typed; SymbolPictureScale deals with
        // text that is no number.
        c->setEditable(true);
        c->addItems(scales);
    }
    scaleRow->addRow(QStringLiteral("最小 1/"), cmbScaleFilterMin);
    scaleRow->addRow(QStringLiteral("最大 1/"), cmbScaleFilterMax);
    root->addLayout(scaleRow);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    root->addWidget(bbtnStart);

    // Object names are the settings file's bindings (section シンボルピクチャ).
    for (auto [w, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {gboxPictureFileName, "gboxPictureFileName"}, {bbtnMinimapProject, "bbtnMinimapProject"},
             {gboxCustomFileName, "gboxCustomFileName"},   {editAddTextToHead, "editAddTextToHead"},
             {cmbField, "cmbField"},                       {editAddTextToTail, "editAddTextToTail"},
             {editUserFileStore, "editUserFileStore"},     {bbtnUserFileStore, "bbtnUserFileStore"},
             {editLayerName, "editLayerName"},             {editLayerCaption, "editLayerCaption"},
             {editSize, "editSize"},                       {radiogrpExtent, "radiogrpExtent"},
             {cmbScaleFilterMin, "cmbScaleFilterMin"},     {cmbScaleFilterMax, "cmbScaleFilterMax"},
             {bbtnStart, "bbtnStart"}})
        w->setObjectName(QLatin1String(name));
    // A typed field name counts as well, because Request reads the combo's text and not its index.
    cmbField->setEditable(true);
    connect(radiogrpShoriType, &TRadioGroup::itemIndexChanged, this, [this] { UpdateSymbolPictureLayout(); });
    // Both through the program's open dialog, in front of every window of the program.
    const auto choose = [this](const QString& title, const QString& filter, const QString& suffix) {
        TFileDialogRequest request;
        request.kind = TFileDialogRequest::Kind::Open;
        request.title = title;
        request.filter = filter;
        request.defaultSuffix = suffix;
        const QStringList chosen = ChooseFiles(request, this);
        return chosen.isEmpty() ? QString() : chosen.first();
    };
    // The helper is captured by copy, since it is a local of this constructor and is gone by the
    // time of a click.
    connect(bbtnMinimapProject, &QPushButton::clicked, this, [this, choose] {
        const QString f = choose(QStringLiteral("画像ファイルを選択してください"),
                                 QStringLiteral("画像ファイル(*.bmp,*.jpg,*.png,*.tif,*.gif)|*.bmp;*.jpg;*.tif;*.png;*.gif|"
                                                "全てのファイル(*.*)|*.*"),
                                 QString());
        // An empty answer means nothing was chosen, and the earlier text stays.
        if (!f.isEmpty())
            editPictureFname->setText(f);
    });
    connect(bbtnUserFileStore, &QPushButton::clicked, this, [this, choose] {
        const QString f = choose(QStringLiteral("ユーザーファイルストア(SQLite)を指定してください。"),
                                 QStringLiteral("SQLiteファイル(*.sqlite)|*.sqlite|全てのファイル(*.*)|*.*"),
                                 QStringLiteral("sqlite"));
        if (!f.isEmpty())
            editUserFileStore->setText(f);
    });
    connect(bbtnStart, &QPushButton::clicked, this, [this] { bbtnStartClick(); });
    // No signal has been sent for the initial selection, so the groups are arranged once by hand.
    UpdateSymbolPictureLayout();
}

// The field list belongs to the layer current in the legend, which may differ between two
// showings, so it is read here and not in the constructor.
void TfrmSymbolPicture::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmSymbolPicture::FormShow()
{
    const QString current = GetCurrentLegendLayerName();
    TGIS_ViewerWnd* viewer = MainViewer();
    if (current.isEmpty() || !viewer) {
        platform::showWarning(QStringLiteral("対象レイヤーを選択してから実行してください"));
        return;
    }
    // The combo is filled before the settings are applied, so the stored inputs are set last and
    // are not replaced by the filling.
    FillComboWithFields(*cmbField, *viewer, current);
    LoadSymbolPictureSettings(GetIniFileName(), *this);
    // Set only after loading has been done; closeEvent relies on it to decide whether there is
    // anything to write back.
    m_loaded = true;
    UpdateSymbolPictureLayout();
}

void TfrmSymbolPicture::closeEvent(QCloseEvent* event)
{
    // Only inputs that were loaded are written back (a window shown without a
    // layer never had them).
    if (m_loaded)
        SaveSymbolPictureSettings(GetIniFileName(), *this);
    QDialog::closeEvent(event);
}

// Type 0 shows the file group alone, type 1 the custom group without its store row, type 2 the
// custom group with it.
void TfrmSymbolPicture::UpdateSymbolPictureLayout()
{
    const int type = radiogrpShoriType->itemIndex();
    gboxPictureFileName->setVisible(type == 0);
    gboxCustomFileName->setVisible(type != 0);
    editUserFileStore->setVisible(type == 2);
    bbtnUserFileStore->setVisible(type == 2);
}

TSymbolPictureRequest TfrmSymbolPicture::Request() const
{
    TSymbolPictureRequest r;
    r.type = radiogrpShoriType->itemIndex();
    r.size = editSize->text();
    r.layerName = editLayerName->text();
    r.caption = editLayerCaption->text();
    r.minScale = cmbScaleFilterMin->currentText();
    r.maxScale = cmbScaleFilterMax->currentText();
    // Head has two meanings: the complete picture file for type 0, and the text before the field
    // value for types 1 and 2.
    r.head = r.type == 0 ? editPictureFname->text() : editAddTextToHead->text();
    r.field = cmbField->currentText();
    r.tail = editAddTextToTail->text();
    r.userFileStore = editUserFileStore->text();
    return r;
}

void TfrmSymbolPicture::bbtnStartClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    TGIS_LayerVector* source = nullptr;
    // The source is looked up again at the click, because the legend's current layer may have
    // changed since the window was shown.
    if (!viewer || FindVectorLayer(source, *viewer, GetCurrentLegendLayerName()) < 0 || !source) {
        platform::showWarning(QStringLiteral("対象レイヤーを選択してから実行してください"));
        return;
    }
    const TSymbolPictureRequest r = Request();
    TGIS_LayerVector* existing = nullptr;
    // The question is asked only when a vector layer of that name exists. A yes does not override
    // the ownership check: CreateSymbolPictureLayer still refuses a layer that is not ours.
    if (FindVectorLayer(existing, *viewer, r.layerName) >= 0 &&
        platform::showMessage({platform::MsgKind::Question, QString(), QStringLiteral("シンボルピクチャを生成しますか？"),
                               {platform::MsgButton::Yes, platform::MsgButton::No}, platform::MsgButton::Yes}) !=
            platform::MsgButton::Yes)
        return;
    if (r.type == 2 && !QFileInfo(r.userFileStore).isFile()) {
        platform::showWarning(QStringLiteral("ユーザーストアファイルを正しく指定してください"));
        return;
    }
    // The reason has already been shown, and the window stays open so the inputs can be corrected.
    if (CreateSymbolPictureLayer(*source, *viewer, r) < 0)
        return;
    viewer->InvalidateWholeMap();
    platform::showMessage({platform::MsgKind::Information, QString(), QStringLiteral("処理完了")});
    // Goes through closeEvent, which stores the inputs for the next time.
    close();
}
