#include "tools/analysis/CreateSmartStyleFrm.h"

#include "platform/dialogs/MessageService.h"
#include "platform/SaveFile.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>

namespace {

const QString kAuto = QStringLiteral("自動");
const QString kFieldColor = QStringLiteral("FIELD:Color");
const QString kChooseTarget = QStringLiteral("対象のレイヤーファイルを選択してください。");

std::optional<double> readNumber(const QString& text, QString* error)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v))
        return v;
    if (error)
        *error = QStringLiteral("'%1' は有効な浮動小数点数値ではありません").arg(text);
    return std::nullopt;
}

QString element(int indent, const char* name, const QString& value)
{
    const QString n = QString::fromLatin1(name);
    return QString(indent, u' ') + u'<' + n + u'>' + value.toHtmlEscaped() + QStringLiteral("</") + n + u'>';
}

QStringList unitNames()
{
    return {QStringLiteral("px"), QStringLiteral("dip"), QStringLiteral("twips"), QStringLiteral("pt"),
            QStringLiteral("mm"), QStringLiteral("cm"),  QStringLiteral("m"),     QStringLiteral("km"),
            QStringLiteral("in"), QStringLiteral("ft"),  QStringLiteral("yd"),    QStringLiteral("mi"),
            QStringLiteral("nm")};
}

} // namespace

void WriteSmartStyleSection(QStringList& lines, const QString& caption, const QString& size, const QString& maxScale,
                            const QString& minScale, const QString& color, const QString& smartSize)
{
    lines << QStringLiteral("      <Section>");
    lines << element(8, "Caption", caption);
    lines << element(8, "Visible", QStringLiteral("YES"));
    lines << element(8, "Ground", QStringLiteral("AboveZero"));
    lines << QStringLiteral("        <Marker>");
    lines << element(10, "Size", size);
    lines << element(10, "Color", color);
    lines << element(10, "SmartSize", smartSize);
    lines << QStringLiteral("        </Marker>");
    lines << element(8, "MinScale", minScale);
    lines << element(8, "MaxScale", maxScale);
    lines << element(8, "Active", QStringLiteral("YES"));
    lines << QStringLiteral("      </Section>");
}

bool SmartStyleLines(const TSmartStyleRequest& r, QStringList& lines, QString* error)
{
    if (r.TargetFile.trimmed().isEmpty()) {
        if (error)
            *error = kChooseTarget;
        return false;
    }
    bool ok = false;
    const int n = r.Count.trimmed().toInt(&ok);
    if (!ok || n <= 0) {
        if (error)
            *error = QStringLiteral("'%1' は有効な整数値ではありません").arg(r.Count);
        return false;
    }
    const auto S = readNumber(r.ScaleMax, error);
    if (!S)
        return false;
    const auto M = readNumber(r.SmartSizeMax, error);
    if (!M)
        return false;
    const auto P = readNumber(r.SizeMax, error);
    if (!P)
        return false;
    static const std::array<const char*, 7> cycle{"ARGB:FFFF0000", "ARGB:FF00FF00", "ARGB:FF0000FF", "ARGB:FF008000",
                                                   "ARGB:FFFF00FF", "ARGB:FFA63603", "ARGB:FF000000"};
    const double g = *S / n, h = *M / n;
    const QString base = QFileInfo(r.TargetFile.trimmed()).completeBaseName();
    lines.clear();
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")
          << QStringLiteral("<TatukGIS>") << QStringLiteral("  <Layer>") << QStringLiteral("    <Sections>");
    QString color;
    for (int j = 1; j <= n; ++j) {
        const QString size = QStringLiteral("SIZE:") + FormatFixed(*P / n, 0) + r.UnitPointSize;
        const QString smart = QStringLiteral("SIZE:") + FormatFixed(h * j, 0) + r.Unit;
        const QString minScale = j == n ? QStringLiteral("0") : FormatFixed(1.0 / (g * j), 8);
        const QString maxScale = FormatFixed(1.0 / (g * (j - 1) + 1), 8);
        if (r.Color == kFieldColor)
            color = kFieldColor;
        else if (r.Color == kAuto)
            color = QString::fromLatin1(cycle[size_t((j - 1) % 7)]);
        WriteSmartStyleSection(lines, base + u'_' + QString::number(j), size, maxScale, minScale, color, smart);
    }
    lines << QStringLiteral("    </Sections>") << QStringLiteral("  </Layer>") << QStringLiteral("</TatukGIS>");
    return true;
}

bool WriteSmartStyleFile(const TSmartStyleRequest& request, QString* error, QString* written)
{
    QStringList lines;
    if (!SmartStyleLines(request, lines, error))
        return false;
    const QString path = request.TargetFile.trimmed() + QStringLiteral(".ttkstyle");
    if (written)
        *written = path;
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toUtf8() + "\r\n";
    QString why;
    if (!platform::saveFileBytes(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("ファイル %1 に書き込めません: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the window

TfrmCreateSmartStyle::TfrmCreateSmartStyle(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmCreateSmartStyle"));
    setWindowTitle(QStringLiteral("スマートスタイルファイル作成"));
    auto* target = new QGroupBox(QStringLiteral("対象ファイル"), this);
    auto* tl = new QHBoxLayout(target);
    editTargetFname = new QLineEdit(target);
    editTargetFname->setObjectName(QStringLiteral("editTargetFname"));
    bbtnSelectTargetFile = new QPushButton(QStringLiteral("選択"), target);
    bbtnSelectTargetFile->setObjectName(QStringLiteral("bbtnSelectTargetFile"));
    tl->addWidget(editTargetFname);
    tl->addWidget(bbtnSelectTargetFile);

    auto combo = [this](const char* name, const QStringList& items, const QString& current, bool editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(items);
        c->setEditable(editable);
        c->setCurrentText(current);
        return c;
    };
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    cmbScaleMax = combo("cmbScaleMax",
                        {"100", "250", "500", "1000", "2000", "3000", "4000", "5000", "10000", "20000", "30000",
                         "40000", "50000", "100000", "200000", "300000", "400000", "500000", "1000000", "2000000",
                         "3000000", "4000000", "5000000"},
                        QStringLiteral("10000"), true);
    editCount = edit("editCount", QStringLiteral("10"));
    cmbColor = combo("cmbColor", {kAuto, kFieldColor}, kAuto, true);
    editSmartSizeMax = edit("editSmartSizeMax", QStringLiteral("10"));
    cmbUnit = combo("cmbUnit", unitNames(), QStringLiteral("m"), false);
    editSizeMax = edit("editSizeMax", QStringLiteral("10"));
    cmbUnitPointSize = combo("cmbUnitPointSize", unitNames(), QStringLiteral("pt"), false);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("最大縮尺"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("1/"), this), 0, 1);
    grid->addWidget(cmbScaleMax, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("分割セクション数"), this), 0, 3);
    grid->addWidget(editCount, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("色"), this), 1, 0);
    grid->addWidget(cmbColor, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("最大スマートサイズ"), this), 2, 0);
    grid->addWidget(editSmartSizeMax, 2, 2);
    grid->addWidget(cmbUnit, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("ポイントサイズ"), this), 3, 0);
    grid->addWidget(editSizeMax, 3, 2);
    grid->addWidget(cmbUnitPointSize, 3, 3);
    grid->addWidget(bbtnStart, 3, 4);
    auto* top = new QVBoxLayout(this);
    top->addWidget(target);
    top->addLayout(grid);
    resize(468, 202);

    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateSmartStyle::bbtnStartClick);
    connect(bbtnSelectTargetFile, &QPushButton::clicked, this, &TfrmCreateSmartStyle::bbtnSelectTargetFileClick);
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        LoadCreateSmartStyleSettings(ini, *this);
}

TfrmCreateSmartStyle::~TfrmCreateSmartStyle()
{
    const QString ini = GetIniFileName();
    if (QFileInfo::exists(ini))
        SaveCreateSmartStyleSettings(ini, *this);
}

TSmartStyleRequest TfrmCreateSmartStyle::Request() const
{
    TSmartStyleRequest r;
    r.TargetFile = editTargetFname->text();
    r.ScaleMax = cmbScaleMax->currentText();
    r.Count = editCount->text();
    r.Color = cmbColor->currentText();
    r.SmartSizeMax = editSmartSizeMax->text();
    r.Unit = cmbUnit->currentText();
    r.SizeMax = editSizeMax->text();
    r.UnitPointSize = cmbUnitPointSize->currentText();
    return r;
}

void TfrmCreateSmartStyle::bbtnStartClick()
{
    QString error;
    if (!WriteSmartStyleFile(Request(), &error)) {
        platform::showWarning(error);
        return;
    }
    platform::showInfo(QStringLiteral("作成完了."));
}

void TfrmCreateSmartStyle::bbtnSelectTargetFileClick()
{
    if (platform::isNonInteractive())
        return;
    const QString file = QFileDialog::getOpenFileName(this, kChooseTarget, editTargetFname->text(),
                                                      QStringLiteral("全てのファイル(*.*) (*.*)"));
    if (!file.isEmpty())
        editTargetFname->setText(QDir::toNativeSeparators(file));
}
