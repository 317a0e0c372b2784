// Scale-banded point style files: the default example byte for byte, one band, a
// Japanese name, bad inputs, and the files read back by the kernel's style reader.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisParams.h"
#include "kernel/GisStyleFile.h"
#include "shared/FormRegistry.h"
#include "support/TestSupport.h"
#include "tools/analysis/CreateSmartStyleFrm.h"
#include "tools/ToolForms.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Checks the scale-banded style writer by its exact bytes, by the values the kernel's reader gets
// back from them, and through the window's start button. The tests fill a request, where a field
// left alone keeps its default, and pass it to WriteSmartStyleFile, which reports success or a
// warning in its run result. Output goes to the fixture's directory under the target's full name
// with .ttkstyle added. A file that cannot be opened is read here as empty bytes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct CreateSmartStyleTest : InputToolFixture {
    QString target(const QString& name) const { return dir.filePath(name); }
};

TEST_F(CreateSmartStyleTest, DefaultsGiveTheTenBandFileByteForByte)
{
    TSmartStyleRequest r;
    r.TargetFile = target(QStringLiteral("points.ttkls"));
    QString error, written;
    const TToolRunResult run = WriteSmartStyleFile(r, &written);
    ASSERT_TRUE(run.Completed) << run.Texts().join(' ').toStdString();
    EXPECT_EQ(run.Texts(), QStringList{QStringLiteral("作成完了.")});
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Information);
    // The suffix is added to the whole name and the target's own extension stays, while the
    // captions below drop that extension.
    EXPECT_EQ(written, target(QStringLiteral("points.ttkls.ttkstyle")));
    const QByteArray bytes = readAll(written);
    EXPECT_EQ(bytes, readAll(testsupport::fixturePath(QStringLiteral("tools/smartstyle_defaults.ttkstyle"))));

    TGIS_ParamsList params;
    ASSERT_TRUE(GisParseStyle(bytes, params, &error)) << error.toStdString();
    ASSERT_EQ(params.Count(), 10);
    const TGIS_ParamsSectionVector& first = params.Items(0);
    EXPECT_EQ(first.Caption, QStringLiteral("points_1"));
    EXPECT_EQ(first.Marker.Size.AsText(), QStringLiteral("SIZE:1pt"));
    EXPECT_EQ(first.Marker.SmartSize.AsText(), QStringLiteral("SIZE:1m"));
    // The colour value has its alpha in the top byte, so this is opaque red.
    EXPECT_EQ(first.Marker.Color.Value, TGIS_Color(0xFFFF0000));
    // Scales are one over the denominator. Ten bands up to 10000 are 1000 wide each, so the first
    // band ends at 1/1000 = 0.001 and starts at 1.
    EXPECT_DOUBLE_EQ(first.MinScale, 0.001);
    EXPECT_DOUBLE_EQ(first.MaxScale, 1.0);
    EXPECT_EQ(first.Ground, TGIS_3DGroundType::AboveZero);
    const TGIS_ParamsSectionVector& last = params.Items(9);
    // The last band has no lower limit, so its minimum is 0 and not 1/10000. Its upper limit is
    // 1/9000, written as 0.0001111.
    EXPECT_EQ(last.MinScale, 0.0);
    EXPECT_DOUBLE_EQ(last.MaxScale, 0.0001111);
    // Band 10 has index 9, and 9 mod 7 = 2, so it takes the third colour of the cycle, blue.
    EXPECT_EQ(last.Marker.Color.Value, TGIS_Color(0xFF0000FF)) << "the cycle starts again after seven";

    // A second run replaces the file.
    r.Count = QStringLiteral("2");
    ASSERT_TRUE(WriteSmartStyleFile(r).Completed);
    // Two sections mean that nothing of the earlier ten-band file is left behind the new text.
    EXPECT_EQ(readAll(written).count("<Section>"), 2);
}

TEST_F(CreateSmartStyleTest, OneBandFieldColoursAndAJapaneseName)
{
    TSmartStyleRequest r;
    r.TargetFile = target(QStringLiteral("点群データ.las"));
    r.Count = QStringLiteral("1");
    // A field takes the place of a fixed colour here. The reader must return it as a binding to
    // the field "Color", without the prefix.
    r.Color = QStringLiteral("FIELD:Color");
    r.SizeMax = QStringLiteral("2.5"); // halves round away from zero
    r.UnitPointSize = QStringLiteral("px");
    // With a single band the maximum is that band's size, so 0.5 is rounded up to 1 and 2.5 above
    // to 3.
    r.SmartSizeMax = QStringLiteral("0.5");
    const TToolRunResult run = WriteSmartStyleFile(r);
    ASSERT_TRUE(run.Completed) << run.Texts().join(' ').toStdString();
    QString error;
    const QByteArray bytes = readAll(target(QStringLiteral("点群データ.las.ttkstyle")));
    // The caption is compared as UTF-8 bytes, and the line must end in CR LF.
    EXPECT_TRUE(bytes.contains("<Caption>" + QStringLiteral("点群データ_1").toUtf8() + "</Caption>\r\n"));
    EXPECT_TRUE(bytes.contains("          <Size>SIZE:3px</Size>\r\n"));
    EXPECT_TRUE(bytes.contains("          <SmartSize>SIZE:1m</SmartSize>\r\n"));
    // A single band is the first and the last at once, so it runs from 0 up to 1 and covers both
    // ends.
    EXPECT_TRUE(bytes.contains("        <MinScale>0</MinScale>\r\n        <MaxScale>1.00000000</MaxScale>\r\n"));
    TGIS_ParamsList params;
    ASSERT_TRUE(GisParseStyle(bytes, params, &error));
    ASSERT_EQ(params.Count(), 1);
    EXPECT_EQ(params.Items(0).Caption, QStringLiteral("点群データ_1"));
    EXPECT_EQ(params.Items(0).Marker.Color.Binding.Field, QStringLiteral("Color"));
    EXPECT_EQ(params.Items(0).MinScale, 0.0);
    EXPECT_EQ(params.Items(0).MaxScale, 1.0);
}

TEST_F(CreateSmartStyleTest, BadInputsWriteNoFile)
{
    // Each row spoils one field and keeps the other three valid, so the message can come from that
    // field alone. The counts 0 and -3 are whole numbers, yet they are refused with the same
    // message as 2.5, because a file needs at least one band.
    const struct {
        const char* count;
        const char* scale;
        const char* smart;
        const char* size;
        const char* message;
    } rows[] = {
        {"0", "10000", "10", "10", "'0' は有効な整数値ではありません"},
        {"-3", "10000", "10", "10", "'-3' は有効な整数値ではありません"},
        {"2.5", "10000", "10", "10", "'2.5' は有効な整数値ではありません"},
        {"10", "abc", "10", "10", "'abc' は有効な浮動小数点数値ではありません"},
        {"10", "10000", "", "10", "'' は有効な浮動小数点数値ではありません"},
        {"10", "10000", "10", "x1", "'x1' は有効な浮動小数点数値ではありません"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        TSmartStyleRequest r;
        // The rows share one target name, so a file written by mistake in one row would show up in
        // the check at its end.
        r.TargetFile = target(QStringLiteral("bad.shp"));
        r.Count = QString::fromUtf8(row.count);
        r.ScaleMax = QString::fromUtf8(row.scale);
        r.SmartSizeMax = QString::fromUtf8(row.smart);
        r.SizeMax = QString::fromUtf8(row.size);
        const TToolRunResult run = WriteSmartStyleFile(r);
        EXPECT_FALSE(run.Completed);
        EXPECT_EQ(run.Texts(), QStringList{QString::fromUtf8(row.message)});
        EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Warning);
        EXPECT_FALSE(QFile::exists(target(QStringLiteral("bad.shp.ttkstyle"))));
    }
    // A request with no target is refused before anything is written, with a prompt to choose the
    // layer file.
    TSmartStyleRequest none;
    const TToolRunResult refused = WriteSmartStyleFile(none);
    EXPECT_FALSE(refused.Completed);
    EXPECT_EQ(refused.Texts(), QStringList{QStringLiteral("対象のレイヤーファイルを選択してください。")});
}

TEST_F(CreateSmartStyleTest, TheWindowWritesWhatItShows)
{
    // The forms must be registered before the window can be created by name.
    RegisterToolForms();
    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmCreateSmartStyle"), nullptr);
    auto* form = qobject_cast<TfrmCreateSmartStyle*>(w.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("スマートスタイルファイル作成"));
    EXPECT_EQ(form->cmbScaleMax->currentText(), QStringLiteral("10000"));
    EXPECT_EQ(form->cmbScaleMax->count(), 23);
    EXPECT_EQ(form->cmbUnit->currentText(), QStringLiteral("m"));
    EXPECT_EQ(form->cmbUnitPointSize->currentText(), QStringLiteral("pt"));
    EXPECT_EQ(form->cmbColor->currentText(), QStringLiteral("自動"));
    form->show();
    form->editTargetFname->setText(target(QStringLiteral("points.ttkls")));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("作成完了.")});
    // The window's initial values and the request's defaults are held to the same reference file,
    // so a default changed in one place must be changed in the other and in that file.
    EXPECT_EQ(readAll(target(QStringLiteral("points.ttkls.ttkstyle"))),
              readAll(testsupport::fixturePath(QStringLiteral("tools/smartstyle_defaults.ttkstyle"))));
    // The list is emptied so that the next comparison sees the second click's message alone.
    messages.clear();
    form->editCount->setText(QStringLiteral("x"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("'x' は有効な整数値ではありません")});
    delete w;
}

} // namespace
