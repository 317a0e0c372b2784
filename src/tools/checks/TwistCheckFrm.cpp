// Unit check_twistFrm.
#include "tools/checks/TwistCheckFrm.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/ToolReport.h"
#include "tools/ToolWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

QPointer<TfrmCheckTwist> g_form;

// The busy display is pumped at most this often.
constexpr qint64 kPumpMs = 50;

QString rgbText(const QColor& c)
{
    return QStringLiteral("%1:%2:%3").arg(c.red()).arg(c.green()).arg(c.blue());
}

std::optional<double> localeNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (ok)
        return v;
    return std::nullopt;
}

std::optional<int> localeInteger(const QString& text)
{
    bool ok = false;
    const int v = QLocale().toInt(text.trimmed(), &ok);
    if (ok)
        return v;
    return std::nullopt;
}

// The limits of the ticked boxes; nullopt when a ticked one is not a number.
std::optional<TCheckOptions> optionsWithLimits(const TCheckTwistParams& p)
{
    TCheckOptions o = p.Options;
    o.SmallArea = o.ShortSegment = 0.0;
    o.FewVertices = 0;
    if (p.SmallAreaOn) {
        const auto v = localeNumber(p.SmallArea);
        if (!v)
            return std::nullopt;
        o.SmallArea = *v;
    }
    if (p.ShortSegmentOn) {
        const auto v = localeNumber(p.ShortSegment);
        if (!v)
            return std::nullopt;
        o.ShortSegment = *v;
    }
    if (p.FewVerticesOn) {
        const auto v = localeInteger(p.FewVertices);
        if (!v)
            return std::nullopt;
        o.FewVertices = *v;
    }
    return o;
}

TGIS_LayerVector* errorLayerFor(TGIS_ViewerWnd& viewer, const TCheckTwistParams& p)
{
    if (p.OutLayerName.isEmpty())
        return nullptr;
    TGIS_LayerVector* layer = nullptr;
    if (!EnsureTempLayer(layer, viewer, p.OutLayerName) && layer) {
        layer->RevertShapes();
        return layer;
    }
    if (!layer)
        return nullptr;
    const int pattern = p.Pattern >= 0 && p.Pattern <= 7 ? p.Pattern : 0;
    SetLayerAreaStyle(*layer, rgbText(p.FillColor), rgbText(p.OutlineColor), TGIS_BrushStyle(pattern));
    if (const auto width = TGIS_ParamSize::FromText(p.LineWidth.trimmed()))
        layer->Params().Area.OutlineWidth = *width;
    bool ok = false;
    const int transparency = p.Transparency.trimmed().toInt(&ok);
    if (ok)
        layer->SetTransparency(transparency);
    return layer;
}

} // namespace

// ---------------------------------------------------------------- run without widgets

TCheckTwistResult RunCheckTwistChecks(TGIS_ViewerWnd& viewer, const TCheckTwistParams& params,
                                      const TCheckTwistFeedback& feedback)
{
    TCheckTwistResult result;
    auto status = [&](const QString& text) {
        if (feedback.Status)
            feedback.Status(text);
    };
    auto warn = [&](const QString& text) {
        if (feedback.Warn)
            feedback.Warn(text);
        else
            platform::showWarning(text);
    };
    status(QStringLiteral("検査用レイヤーを初期化中....."));
    TGIS_LayerVector* errorLayer = errorLayerFor(viewer, params);

    QElapsedTimer sincePump;
    auto progress = [&](qint64 position, qint64 maximum) {
        if (sincePump.isValid() && sincePump.elapsed() < kPumpMs)
            return true;
        sincePump.start();
        if (feedback.Progress && !feedback.Progress(position, maximum)) {
            result.Stopped = true;
            return false;
        }
        return true;
    };

    TCheckContext ctx;
    ctx.Errors = &result.Lines;
    ctx.ErrorLayer = errorLayer;
    ctx.ViewerCS = viewer.CS();
    ctx.DisplayDecimals = params.DisplayDecimals;

    auto vectorLayer = [&](const QString& name) -> TGIS_LayerVector* {
        TGIS_Layer* l = viewer.Get(name);
        return l && l->IsVector() ? static_cast<TGIS_LayerVector*>(l) : nullptr;
    };
    auto statusOf = [&](int i) {
        status(QStringLiteral("%1/%2").arg(i < params.NodeNumbers.size() ? params.NodeNumbers[i] : i + 1)
                   .arg(params.NodeCount));
    };

    if (params.Mode != 1) {
        TPolygonChecker checker(ctx);
        for (int i = 0; i < params.Layers.size() && !result.Stopped; ++i) {
            statusOf(i);
            TGIS_LayerVector* layer = vectorLayer(params.Layers[i]);
            // The error layer was emptied above and holds only what this run found.
            if (layer && layer == errorLayer)
                continue;
            const std::optional<TCheckOptions> options = optionsWithLimits(params);
            if (!layer || !options) {
                warn(kTwistLayerFailed);
                continue;
            }
            sincePump.invalidate();
            progress(0, layer->GetLastUid());
            if (checker.CheckLayer(*layer, *options, progress) == TPolygonChecker::TLayerRun::BadQuery)
                warn(kTwistLayerFailed);
        }
        return result;
    }

    // Merged: the polygons of every ticked layer in the viewer's system, in one
    // layer of the run's own; the lines name the source shapes' UIDs.
    TGIS_LayerVector all;
    all.SetName(QStringLiteral("_CHECKTWISTALL"));
    all.Open();
    all.SetCS(viewer.CS());
    all.SetCodePage(932);
    all.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    std::vector<TGIS_Uid> sourceUid{0};
    std::vector<QString> sourceLayer{QString()};
    for (int i = 0; i < params.Layers.size(); ++i) {
        statusOf(i);
        TGIS_LayerVector* layer = vectorLayer(params.Layers[i]);
        if (layer && layer == errorLayer)
            continue;
        if (!layer) {
            warn(kTwistLayerFailed);
            continue;
        }
        all.ImportStructure(*layer);
        bool failed = false;
        for (TGIS_Shape* shape : layer->Loop(layer->Extent())) {
            if (shape->ShapeType() != TGIS_ShapeType::Polygon)
                continue;
            std::unique_ptr<TGIS_Shape> copy = shape->CreateCopyCS(viewer.CS());
            TGIS_Shape* added = copy ? all.AddShape(*copy, true) : nullptr;
            if (!added) {
                failed = true;
                continue;
            }
            sourceUid.resize(size_t(added->Uid()) + 1, 0);
            sourceUid[size_t(added->Uid())] = shape->Uid();
            sourceLayer.resize(sourceUid.size());
            sourceLayer[size_t(added->Uid())] = layer->Name();
        }
        if (failed)
            warn(kTwistLayerFailed);
    }
    ctx.ReportedUid = [&sourceUid, &all](const TGIS_Shape& s) {
        return s.Layer() == &all && size_t(s.Uid()) < sourceUid.size() ? sourceUid[size_t(s.Uid())] : s.Uid();
    };
    ctx.ReportedLayer = [&sourceLayer, &all](const TGIS_Shape& s) {
        if (s.Layer() == &all && size_t(s.Uid()) < sourceLayer.size())
            return sourceLayer[size_t(s.Uid())];
        return s.Layer() ? s.Layer()->Name() : QString();
    };
    const std::optional<TCheckOptions> options = optionsWithLimits(params);
    if (!options) {
        warn(kTwistLayerFailed);
        return result;
    }
    TPolygonChecker checker(ctx);
    sincePump.invalidate();
    progress(0, all.GetLastUid());
    if (checker.CheckLayer(all, *options, progress) == TPolygonChecker::TLayerRun::BadQuery)
        warn(kTwistLayerFailed);
    return result;
}

bool WriteCheckTwistReport(const QString& path, const QStringList& lines)
{
    return WriteCp932Report(path, lines);
}

QString CheckTwistReportPath()
{
    return ReportFilePathBesideProgram(kTwistReportFileName);
}

QString CheckTwistDoneText(qint64 elapsedMs)
{
    return ToolDoneText(elapsedMs);
}

// ---------------------------------------------------------------- the dialog

TfrmCheckTwist::TfrmCheckTwist(QWidget* owner) : QDialog(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmCheckTwist"));
    setWindowTitle(QStringLiteral("ねじれと交差検査"));
    auto check = [this](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1String(name));
        c->setChecked(true);
        return c;
    };
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto* treeBox = new QGroupBox(QStringLiteral("検査に使うレイヤーを選択"), this);
    tvLayer = new QTreeWidget(treeBox);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    tvLayer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bbtnCheckOnAll = new QPushButton(QStringLiteral("全てチェックオン"), treeBox);
    bbtnCheckOnAll->setObjectName(QStringLiteral("bbtnCheckOnAll"));
    bbtnCheckOffAll = new QPushButton(QStringLiteral("全てチェックオフ"), treeBox);
    bbtnCheckOffAll->setObjectName(QStringLiteral("bbtnCheckOffAll"));
    auto* treeLayout = new QVBoxLayout(treeBox);
    treeLayout->addWidget(tvLayer);
    auto* tickRow = new QHBoxLayout;
    tickRow->addWidget(bbtnCheckOnAll);
    tickRow->addWidget(bbtnCheckOffAll);
    treeLayout->addLayout(tickRow);

    ckUnClose = check("ckUnClose", QStringLiteral("閉じていない"));
    ckDoublePoints = check("ckDoublePoints", QStringLiteral("頂点重複"));
    ckSmallDinsancePoints = check("ckSmallDinsancePoints", QStringLiteral("頂点間距離"));
    editSmallDistance = edit("editSmallDistance", QStringLiteral("0.5"));
    ckSwitchback = check("ckSwitchback", QStringLiteral("形状のスイッチバック"));
    ckSmallArea = check("ckSmallArea", QStringLiteral("微小面積"));
    editSmallArea = edit("editSmallArea", QStringLiteral("1.0"));
    ckSmallNumVerts = check("ckSmallNumVerts", QStringLiteral("微小構成頂点"));
    editSmallNumVerts = edit("editSmallNumVerts", QStringLiteral("3"));
    ckCrossOwn = check("ckCrossOwn", QStringLiteral("自ポリゴンの交差"));
    ckCrossOther = check("ckCrossOther", QStringLiteral("他ポリゴンとの交差"));
    ckMatchArea = check("ckMatchArea", QStringLiteral("完全一致の交差"));
    ckPointKickBack = check("ckPointKickBack", QStringLiteral("自ポリゴン点のキックバック"));
    editQuery = edit("editQuery", QString());
    ckSmallAngle = check("ckSmallAngle", QStringLiteral("微小角度"));
    editSmallAngle = edit("editSmallAngle", QStringLiteral("10"));
    ckSingleLineDouble = check("ckSingleLineDouble", QStringLiteral("自ポリゴンの単線重複"));
    // Shown as the original shows them; no test uses them.
    ckSmallAngle->setEnabled(false);
    editSmallAngle->setEnabled(false);
    ckSingleLineDouble->setEnabled(false);

    auto* tests = new QGridLayout;
    int row = 0;
    auto withValue = [&](QCheckBox* box, QLineEdit* value, const QString& unit) {
        tests->addWidget(box, row, 0);
        if (value) {
            tests->addWidget(value, row, 1);
            tests->addWidget(new QLabel(unit, this), row, 2);
        }
        ++row;
    };
    withValue(ckUnClose, nullptr, {});
    withValue(ckDoublePoints, nullptr, {});
    withValue(ckSmallDinsancePoints, editSmallDistance, QStringLiteral("m"));
    withValue(ckSwitchback, nullptr, {});
    withValue(ckSmallArea, editSmallArea, QStringLiteral("m2"));
    withValue(ckSmallNumVerts, editSmallNumVerts, QStringLiteral("点"));
    withValue(ckCrossOwn, nullptr, {});
    withValue(ckCrossOther, nullptr, {});
    withValue(ckMatchArea, nullptr, {});
    withValue(ckPointKickBack, nullptr, {});
    withValue(ckSmallAngle, editSmallAngle, QStringLiteral("度"));
    withValue(ckSingleLineDouble, nullptr, {});
    tests->addWidget(new QLabel(QStringLiteral("クエリ"), this), row, 0);
    tests->addWidget(editQuery, row, 1, 1, 2);

    editOutLayerName = edit("editOutLayerName", QStringLiteral("_twistPolygon"));
    colorboxIn = new TColorBox(this);
    colorboxIn->setObjectName(QStringLiteral("colorboxIn"));
    colorboxIn->setItemIndex(3);
    colorboxOut = new TColorBox(this);
    colorboxOut->setObjectName(QStringLiteral("colorboxOut"));
    colorboxOut->setItemIndex(5);
    cmbPattern = MakeAreaPatternCombo(this);
    editLineWidth = edit("editLineWidth", QStringLiteral("SIZE:1pt"));
    editTransparency = edit("editTransparency", QStringLiteral("50"));
    auto* style = new QGridLayout;
    style->addWidget(new QLabel(QStringLiteral("出力レイヤー名"), this), 0, 0);
    style->addWidget(editOutLayerName, 0, 1);
    style->addWidget(new QLabel(QStringLiteral("内面色"), this), 1, 0);
    style->addWidget(colorboxIn, 1, 1);
    style->addWidget(new QLabel(QStringLiteral("外形色"), this), 2, 0);
    style->addWidget(colorboxOut, 2, 1);
    style->addWidget(cmbPattern, 3, 1);
    style->addWidget(new QLabel(QStringLiteral("線幅"), this), 4, 0);
    style->addWidget(editLineWidth, 4, 1);
    style->addWidget(new QLabel(QStringLiteral("透明度"), this), 5, 0);
    style->addWidget(editTransparency, 5, 1);
    style->addWidget(new QLabel(QStringLiteral("(少ない程薄い)"), this), 5, 2);

    radiogrpShoriType = new TRadioGroup(QStringLiteral("処理タイプ"),
                                        {QStringLiteral("１レイヤーずつ"), QStringLiteral("１つに束ねる")}, this);
    radiogrpShoriType->setObjectName(QStringLiteral("radiogrpShoriType"));
    radiogrpShoriType->setItemIndex(0);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto* right = new QVBoxLayout;
    right->addLayout(tests);
    right->addLayout(style);
    right->addWidget(radiogrpShoriType);
    right->addWidget(bbtnStart);
    auto* body = new QHBoxLayout;
    body->addWidget(treeBox, 1);
    body->addLayout(right);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body);
    top->addWidget(ProgressBar1);
    top->addWidget(StatusBar1);

    connect(bbtnCheckOnAll, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnCheckOnAllClick);
    connect(bbtnCheckOffAll, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnCheckOffAllClick);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCheckTwist::bbtnStartClick);
    if (!g_form)
        g_form = this;
}

TfrmCheckTwist::~TfrmCheckTwist()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveCheckTwistSettings(ini, *this);
}

void TfrmCheckTwist::FormShow()
{
    LoadCheckTwistSettings(GetIniFileName(), *this);
    tvLayer->clear();
    m_list.clear();
    if (TGIS_ViewerWnd* viewer = MainViewer())
        FillLayerTree(m_list, *tvLayer, *viewer);
    setTicks(true);
}

void TfrmCheckTwist::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmCheckTwist::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmCheckTwist::setTicks(bool on)
{
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
        (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void TfrmCheckTwist::bbtnCheckOnAllClick()
{
    setTicks(true);
}

void TfrmCheckTwist::bbtnCheckOffAllClick()
{
    setTicks(false);
}

TCheckTwistParams TfrmCheckTwist::Params() const
{
    TCheckTwistParams p;
    int number = 0;
    for (QTreeWidgetItemIterator it(tvLayer); *it; ++it) {
        ++number;
        if ((*it)->checkState(0) != Qt::Checked)
            continue;
        if (const TLayerTreeEntry* e = LayerTreeEntry(m_list, *it)) {
            p.Layers << e->LayerName;
            p.NodeNumbers << number;
        }
    }
    p.NodeCount = number;
    p.Mode = radiogrpShoriType->itemIndex() == 1 ? 1 : 0;
    TCheckOptions& o = p.Options;
    o.Unclosed = ckUnClose->isChecked();
    o.DuplicateVertices = ckDoublePoints->isChecked();
    o.Switchback = ckSwitchback->isChecked();
    o.OwnCrossing = ckCrossOwn->isChecked();
    o.CrossOther = ckCrossOther->isChecked();
    o.MatchArea = ckMatchArea->isChecked();
    o.Kickback = ckPointKickBack->isChecked();
    o.Query = editQuery->text();
    p.SmallAreaOn = ckSmallArea->isChecked();
    p.SmallArea = editSmallArea->text();
    p.ShortSegmentOn = ckSmallDinsancePoints->isChecked();
    p.ShortSegment = editSmallDistance->text();
    p.FewVerticesOn = ckSmallNumVerts->isChecked();
    p.FewVertices = editSmallNumVerts->text();
    p.OutLayerName = editOutLayerName->text();
    p.FillColor = colorboxIn->selected();
    p.OutlineColor = colorboxOut->selected();
    p.Pattern = cmbPattern->currentIndex();
    p.LineWidth = editLineWidth->text();
    p.Transparency = editTransparency->text();
    p.DisplayDecimals = DisplayDecimalsOf(frmSettings && frmSettings->editDisplayDecimalColumns
                                              ? frmSettings->editDisplayDecimalColumns->text()
                                              : QStringLiteral("4"));
    return p;
}

void TfrmCheckTwist::RunCheckTwist(const QString& reportFile)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer || m_running)
        return;
    QElapsedTimer clock;
    clock.start();
    m_running = true;
    bbtnStart->setEnabled(false);
    viewer->BusyPrepare(windowTitle());
    TCheckTwistFeedback feedback;
    feedback.Status = [this](const QString& text) { StatusBar1->setText(text); };
    feedback.Progress = [this, viewer](qint64 position, qint64 maximum) {
        ProgressBar1->setMaximum(int(std::min<qint64>(maximum, std::numeric_limits<int>::max())));
        ProgressBar1->setValue(int(std::min<qint64>(position, ProgressBar1->maximum())));
        return !viewer->BusyShake(position, maximum);
    };
    // The macro's run never shows a box.
    if (!reportFile.isEmpty())
        feedback.Warn = [](const QString& text) { qWarning("check twist: %s", qPrintable(text)); };
    TCheckTwistResult result = RunCheckTwistChecks(*viewer, Params(), feedback);
    viewer->BusyRelease();
    ProgressBar1->setValue(0);
    viewer->InvalidateWholeMap();
    StatusBar1->setText(CheckTwistDoneText(clock.elapsed()));
    m_running = false;
    bbtnStart->setEnabled(true);

    if (!reportFile.isEmpty()) {
        if (result.Lines.isEmpty() && !result.Stopped)
            result.Lines << kTwistNoErrors;
        if (!WriteCheckTwistReport(reportFile, result.Lines))
            qWarning("check twist: the report %s could not be written", qPrintable(reportFile));
        return;
    }
    if (result.Lines.isEmpty()) {
        platform::showInfo(QStringLiteral("処理完了."));
        return;
    }
    const QString path = CheckTwistReportPath();
    if (!WriteCheckTwistReport(path, result.Lines)) {
        platform::showWarning(QStringLiteral("ファイルを書き込めませんでした：%1").arg(path));
        return;
    }
    if (platform::askYesNo(QStringLiteral("%1 件のエラーがあります\n確認しますか？").arg(result.Lines.size()), false))
        showFindings(path, result.Lines);
}

// The findings are shown by the program itself: a desktop without a handler
// for text files would otherwise answer "はい" with nothing at all.
void TfrmCheckTwist::showFindings(const QString& path, const QStringList& lines)
{
    if (!FindingsWindow) {
        auto* w = new QDialog(this, Qt::Window);
        w->setObjectName(QStringLiteral("frmCheckTwistFindings"));
        w->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(w);
        auto* text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("memoFindings"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(text);
        auto* close = new QPushButton(QStringLiteral("閉じる"));
        connect(close, &QPushButton::clicked, w, &QDialog::close);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(close);
        layout->addLayout(row);
        w->resize(640, 400);
        FindingsWindow = w;
    }
    FindingsWindow->setWindowTitle(QStringLiteral("%1 - %2").arg(windowTitle(), QDir::toNativeSeparators(path)));
    FindingsWindow->findChild<QPlainTextEdit*>(QStringLiteral("memoFindings"))->setPlainText(lines.join(u'\n'));
    FindingsWindow->show();
    FindingsWindow->raise();
}

void TfrmCheckTwist::bbtnStartClick()
{
    RunCheckTwist(QString());
}

// ---------------------------------------------------------------- routines

TfrmCheckTwist* CheckTwistWindow()
{
    return g_form.data();
}

void ShowCheckTwistForm(int flag)
{
    if (g_form && g_form->IsRunning())
        return;
    // An open dialog takes the stored options again; a new one loads them when shown.
    if (flag == 1 && g_form && g_form->isVisible())
        LoadCheckTwistSettings(GetIniFileName(), *g_form);
    ShowToolWindow(g_form, flag);
}

int RunCheckTwistToFile(const QString& reportFile, const QString& query)
{
    ShowCheckTwistForm(1);
    if (!g_form)
        return 0;
    g_form->editQuery->setText(query);
    g_form->RunCheckTwist(reportFile);
    ShowCheckTwistForm(0);
    return 0;
}
