/*
 * Edits the control point pairs, cutting polygon and polynomial order of a rectification and moves
 * them to and from ".trn" files. The pairs are held as text rows in the list and become numbers
 * again only when a transformation is built. Saving runs from the widgets through
 * SaveTransformFile and BuildTransform to the kernel object; loading runs back through
 * ShowTransformInDialog and TransformRows. The free functions do this work without widgets, and
 * the window adds the dialogs and messages. The free AddGCPRow reaches the open window through the
 * global frmTransForm.
 */
#include "views/TransFormFrm.h"

#include "kernel/GisLayer.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "views/GCPInput.h"
#include "views/ViewFileChooser.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

QPointer<TfrmTransForm> frmTransForm;

namespace {

// Turns the position in the radio group into an order. Every index other than 1 and 2, a negative
// one included, gives the first order.
TGIS_PolynomialOrder orderOfIndex(int index)
{
    switch (index) {
    case 1:
        return TGIS_PolynomialOrder::Second;
    case 2:
        return TGIS_PolynomialOrder::Third;
    default:
        return TGIS_PolynomialOrder::First;
    }
}

// Breaks are removed, not replaced by a space: "1 2," and "3 4" on two lines become "1 2,3 4".
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Accepts null, so ClearGCPs can pass on GCPSubViewer() without a test.
void setViewerSelect(TGIS_ViewerWnd* viewer)
{
    if (viewer)
        viewer->SetMode(TGIS_ViewerMode::Select);
}

// The file of the sub window's first layer that has one.
QString subWindowSourcePath()
{
    TGIS_ViewerWnd* v = GCPSubViewer();
    if (!v)
        return {};
    // Layers without a path, or whose path is not a file on disk, are passed over. The first match
    // in the viewer's order wins.
    for (TGIS_Layer* l : v->Items())
        if (l && !l->Path().isEmpty() && QFileInfo(l->Path()).isFile())
            return l->Path();
    return {};
}

const QString kExtensionWarning = QStringLiteral(
    "拡張子は次のように設定してください\r(例1) 123.jpg のtrn → 123.jpg.trn\r(例2) 123.tif のtrn → 123.tif.trn\r"
    "(例3) 123.shp のtrn → 123.shp.trn\r(例4) 123.ttkls のtrn → 123.ttkls.trn");

} // namespace

bool BuildTransform(const QStringList& rows, const QString& memo, int orderIndex, TGIS_TransformPolynomial& out,
                    QString* error)
{
    // The work is done on a local object and copied to out at the very end, so a failed call
    // leaves out as it was.
    TGIS_TransformPolynomial t;
    for (int i = 0; i < rows.size(); ++i) {
        TGIS_Point src, dst;
        // The first unreadable row ends the build. Rows count from 1 in the message, so index 0 is
        // reported as row 1.
        if (!ParseGCPRow(rows[i], src, dst)) {
            if (error)
                *error = QStringLiteral("GCPの%1行目が数値として読めません: %2").arg(i + 1).arg(rows[i]);
            return false;
        }
        // The row's index goes along as a number, so the points are numbered from 0 in list order.
        t.AddPoint(src, dst, i, true);
    }
    t.SetCuttingPolygon(oneLine(memo));
    t.SetActive(true);
    // Runs after all points are in. The number of points is not tested here: too few for the order
    // is reported by Prepare through error.
    if (!t.Prepare(orderOfIndex(orderIndex), error))
        return false;
    out = t;
    return true;
}

bool SaveTransformFile(const QString& path, const QStringList& rows, const QString& memo, int orderIndex,
                       QString* error)
{
    TGIS_TransformPolynomial t;
    // BuildTransform would refuse an empty list, so the object is filled directly here. orderIndex
    // plays no part in this case.
    if (rows.isEmpty()) {
        // The four-line file: no points, the first order.
        t.SetCuttingPolygon(oneLine(memo));
    } else if (!BuildTransform(rows, memo, orderIndex, t, error)) {
        return false;
    }
    // Reached only when the rows were accepted, so a bad row leaves an existing file untouched.
    return t.SaveToFile(path, error);
}

QStringList TransformRows(const TGIS_TransformPolynomial& transform)
{
    QStringList rows;
    // FormatGCPRow writes the text that ParseGCPRow reads back in BuildTransform. The rows have
    // three decimals, so a later save writes the rounded values: 135.12345 is shown and saved as
    // 135.123.
    for (const TGIS_TransformGCP& g : transform.Points())
        rows << FormatGCPRow(g.Source, g.Target);
    return rows;
}

QString CuttingPolygonText(const QList<TGIS_Point>& points)
{
    if (points.isEmpty())
        return {};
    QStringList pairs;
    // arg() with plain %1 writes a decimal point in every locale. That matters because the comma
    // separates the pairs. The points (0,0) and (10,5) give "0.000 0.000,10.000 5.000".
    for (const TGIS_Point& p : points)
        pairs << QStringLiteral("%1 %2").arg(p.X, 0, 'f', 3).arg(p.Y, 0, 'f', 3);
    return QStringLiteral("POLYGON((") + pairs.join(QLatin1Char(',')) + QStringLiteral("))");
}

bool HasTrnExtension(const QString& path)
{
    // suffix() looks at the last part only, so "123.jpg.trn" passes and "123.jpg" does not.
    return QFileInfo(path).suffix().toUpper() == QLatin1String("TRN");
}

// ---------------------------------------------------------------- the window

TfrmTransForm::TfrmTransForm(QWidget* parent) : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmTransForm"));
    setWindowTitle(QStringLiteral("トランスフォーム"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    PageControl1 = new QTabWidget(central);
    layout->addWidget(PageControl1);

    auto* gcpPage = new QWidget(PageControl1);
    auto* gcpLayout = new QVBoxLayout(gcpPage);
    listgcp = new QListWidget(gcpPage);
    listgcp->setObjectName(QStringLiteral("listgcp"));
    gcpLayout->addWidget(listgcp);
    auto* gcpButtons = new QHBoxLayout;
    btnAddGCP = new QPushButton(QStringLiteral("追加"), gcpPage);
    btnDeleteGCP = new QPushButton(QStringLiteral("選択行を削除"), gcpPage);
    btnDeleteGCP->setEnabled(false);
    btnClearGCP = new QPushButton(QStringLiteral("クリア"), gcpPage);
    gcpButtons->addWidget(btnAddGCP);
    gcpButtons->addWidget(btnDeleteGCP);
    gcpButtons->addWidget(btnClearGCP);
    gcpLayout->addLayout(gcpButtons);
    // The item positions 0 to 2 are the orderIndex that BuildTransform takes. The captions give
    // the least number of points, (n+1)(n+2)/2 for order n: 3, 6 and 10.
    radiogrpPolynomial = new TRadioGroup(QStringLiteral("変形レベル"),
                                         {QStringLiteral("1 (3点以上)"), QStringLiteral("2 (6点以上)"),
                                          QStringLiteral("3 (10点以上)")},
                                         gcpPage);
    radiogrpPolynomial->setObjectName(QStringLiteral("radiogrpPolynomial"));
    radiogrpPolynomial->setItemIndex(0);
    gcpLayout->addWidget(radiogrpPolynomial);
    PageControl1->addTab(gcpPage, QStringLiteral("GCP（グランドコントロールポイント）"));

    auto* cptPage = new QWidget(PageControl1);
    auto* cptLayout = new QVBoxLayout(cptPage);
    MemoCuttingPolygon = new QPlainTextEdit(cptPage);
    MemoCuttingPolygon->setObjectName(QStringLiteral("MemoCuttingPolygon"));
    cptLayout->addWidget(MemoCuttingPolygon);
    auto* cptButtons = new QHBoxLayout;
    btnCuttingFromShape = new QPushButton(QStringLiteral("選択図形から取得"), cptPage);
    btnClearCutting = new QPushButton(QStringLiteral("クリア"), cptPage);
    cptButtons->addWidget(btnCuttingFromShape);
    cptButtons->addWidget(btnClearCutting);
    cptLayout->addLayout(cptButtons);
    PageControl1->addTab(cptPage, QStringLiteral("CPT（カッティングポリゴンテキスト）"));

    btnAssignCurrentLayer = new QPushButton(QStringLiteral("カレントレイヤーに割り当てる"), central);
    btnAssignCurrentLayer->setVisible(false);
    layout->addWidget(btnAssignCurrentLayer);
    setCentralWidget(central);

    StatusBar1 = new QLabel(this);
    statusBar()->addWidget(StatusBar1, 1);

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    QAction* save = file->addAction(QStringLiteral("TRNファイルを保存(&W)"));
    save->setObjectName(QStringLiteral("menuSaveTrn"));
    QAction* load = file->addAction(QStringLiteral("TRNファイルを読み込み(&R)"));
    load->setObjectName(QStringLiteral("menuLoadTrn"));

    // The button only starts the input on the maps; it adds no row itself.
    connect(btnAddGCP, &QPushButton::clicked, this, [] { StartGCPInput(); });
    connect(btnClearGCP, &QPushButton::clicked, this, [this] { ClearGCPs(); });
    connect(btnCuttingFromShape, &QPushButton::clicked, this, [this] { SetCuttingPolygonFromShape(); });
    // Empties the text only, while the clear button of the GCP page goes through ClearGCPs and
    // also resets the viewers.
    connect(btnClearCutting, &QPushButton::clicked, this, [this] { MemoCuttingPolygon->clear(); });
    connect(save, &QAction::triggered, this, [this] { SaveTrnCommand(); });
    connect(load, &QAction::triggered, this, [this] { LoadTrnCommand(); });
    resize(420, 360);
}

TfrmTransForm::~TfrmTransForm() = default;

// The settings are read at every show, not in the constructor, so a window shown again takes up
// what closeEvent saved.
void TfrmTransForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    LoadTransFormSettings(GetIniFileName(), *this);
}

void TfrmTransForm::closeEvent(QCloseEvent* event)
{
    // Saved before the base class handles the event, while the window is still open.
    SaveTransFormSettings(GetIniFileName(), *this);
    QMainWindow::closeEvent(event);
}

void TfrmTransForm::AddGCPRow(const TGIS_Point& source, const TGIS_Point& target)
{
    // Uses the same format as TransformRows, so entered and loaded rows look alike and are parsed
    // by the same code.
    listgcp->addItem(FormatGCPRow(source, target));
}

// Keeps the order of the list, so the row number in an error message is the position the user
// sees.
QStringList TfrmTransForm::Rows() const
{
    QStringList rows;
    for (int i = 0; i < listgcp->count(); ++i)
        rows << listgcp->item(i)->text();
    return rows;
}

void TfrmTransForm::ShowTransformInDialog(const TGIS_TransformPolynomial& transform)
{
    // The loaded transformation replaces the list, the memo and the order; nothing is merged with
    // earlier rows.
    listgcp->clear();
    listgcp->addItems(TransformRows(transform));
    MemoCuttingPolygon->setPlainText(transform.CuttingPolygon());
    // The reverse of orderOfIndex. It relies on the enum counting from 1: an order of 2 selects
    // item 1.
    radiogrpPolynomial->setItemIndex(int(transform.Order()) - 1);
}

void TfrmTransForm::ClearGCPs()
{
    listgcp->clear();
    // ClearJunctionLayer takes a reference, so the main viewer has to be tested first. The list is
    // emptied even when there is no viewer.
    if (TGIS_ViewerWnd* main = MainViewer()) {
        ClearJunctionLayer(*main);
        setViewerSelect(main);
    }
    setViewerSelect(GCPSubViewer());
}

void TfrmTransForm::SetCuttingPolygonFromShape()
{
    const TGIS_Shape* shape = GetCurrentShapeLink();
    QList<TGIS_Point> points;
    // Only part 0 is read, so further parts of the shape do not reach the polygon. No shape, no
    // parts and an empty part all end in the same warning, with the memo unchanged.
    if (shape && shape->GetNumParts() > 0)
        for (int i = 0; i < shape->GetPartSize(0); ++i)
            points << shape->GetPoint(0, i);
    if (points.isEmpty()) {
        platform::showWarning(QStringLiteral("図形を正しく選択してから実行してください"));
        return;
    }
    MemoCuttingPolygon->setPlainText(CuttingPolygonText(points));
}

void TfrmTransForm::SaveTrnCommand()
{
    const QString source = subWindowSourcePath();
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Save;
    r.filter = QStringLiteral("全てファイル(*.*)|*.*|トランスフォームファイル(*.*.trn)|*.*.trn");
    // The dialog starts from the transform path of the sub window's source file, or from nothing
    // when no layer has a file.
    r.startFolder = source.isEmpty() ? QString() : GisTransformFilePath(source);
    const QString path = ChooseViewFile(r, this);
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)
        && !platform::askYesNo(QStringLiteral("指定のファイル名は既に存在しているようです。\rそのまま上書き保存しますか？"),
                               false))
        return;
    // Tested after the overwrite question but before writing, so a wrong extension changes nothing
    // on disk.
    if (!HasTrnExtension(path)) {
        platform::showWarning(kExtensionWarning);
        return;
    }
    QString error;
    // The widgets are read at this moment. A bad row, too few points and a failed write all come
    // back through error and are shown the same way.
    if (!SaveTransformFile(path, Rows(), MemoCuttingPolygon->toPlainText(), radiogrpPolynomial->itemIndex(), &error)) {
        platform::showWarning(error);
        return;
    }
    platform::showInfo(QStringLiteral("保存しました"));
}

void TfrmTransForm::LoadTrnCommand()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Open;
    r.filter = QStringLiteral("トランスフォームファイル(*.trn)|*.trn|全てファイル(*.*)|*.*");
    const QString path = ChooseViewFile(r, this);
    if (path.isEmpty())
        return;
    // Read into a local object first, so a file that fails to load leaves the window's contents as
    // they were.
    TGIS_TransformPolynomial t;
    QString error;
    if (!t.LoadFromFile(path, &error)) {
        platform::showWarning(error);
        return;
    }
    ShowTransformInDialog(t);
}

void AddGCPRow(const TGIS_Point& source, const TGIS_Point& target)
{
    // The call goes to the window's method of the same name, not back to this function.
    if (frmTransForm)
        frmTransForm->AddGCPRow(source, target);
}
