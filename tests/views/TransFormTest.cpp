// The rectification window: GCP rows, the ".trn" it saves (the four-line file
// without points, the kernel's file with them, nothing for bad rows or too few
// points), the round trip through the window, and the cutting polygon text.
#include "views/GCPInput.h"
#include "views/ImageryForms.h"
#include "views/View2RasterFrm.h"
#include "views/CreateWorldFileImageFrm.h"
#include "views/ExportPixelStoreFrm.h"
#include "shared/FormRegistry.h"
#include "views/TransFormFrm.h"

#include "kernel/GisTransform.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "views/ViewFileChooser.h"

#include <QFile>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here;
// the tests ask QFile::exists where the difference matters.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each target is 1000 + 2X, 2000 + 2Y, so the rows fit a first-order transform exactly. For n = 3
// the sources are (0, 0), (17.5, 5) and (35, 20), which are not in line. The i % 3 shift also
// keeps longer lists off one parabola, where a second-order fit would have no unique solution.
QStringList affineRows(int n)
{
    QStringList rows;
    for (int i = 0; i < n; ++i) {
        const TGIS_Point s(10.0 * i + (i % 3) * 7.5, 5.0 * i * i);
        rows << FormatGCPRow(s, TGIS_Point(1000 + 2 * s.X, 2000 + 2 * s.Y));
    }
    return rows;
}

} // namespace

TEST(TransForm, RowsUseDotsInAnyLocaleAndParseBack)
{
    const QLocale before;
    // German writes a decimal comma, and the comma is also the field separator of a row: a number
    // formatted by the locale would split into two fields. The default locale is shared by the
    // whole process, hence the copy kept for the end of the test.
    QLocale::setDefault(QLocale(QLocale::German));
    const QString row = FormatGCPRow(TGIS_Point(1.23456, -2.5), TGIS_Point(-38000.1, 12.0));
    EXPECT_EQ(row, QStringLiteral("1.235,-2.500,-38000.100,12.000"));
    TGIS_Point s, t;
    ASSERT_TRUE(ParseGCPRow(row, s, t));
    // The row holds three decimals, so parsing gives back the rounded 1.235 and not the original
    // 1.23456.
    EXPECT_DOUBLE_EQ(s.X, 1.235);
    EXPECT_DOUBLE_EQ(t.X, -38000.1);
    // In turn: a field short, a field that is no number, no text at all, and a field too many.
    for (const char* bad : {"1,2,3", "1,2,3,x", "", "1,2,3,4,5"})
        EXPECT_FALSE(ParseGCPRow(QString::fromLatin1(bad), s, t)) << bad;
    QLocale::setDefault(before);
}

TEST(TransForm, SavedFilesFollowTheRowsAndRefuseWhatCannotBeFitted)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList rows;
        QString memo;
        // Zero-based, like the radio group's index: 0 is the first order and 2 the third. Order k
        // of a polynomial in X and Y has (k + 1)(k + 2) / 2 terms, so it needs 3, 6 or 10 points.
        int order;
        bool ok;
        QString error;
        QByteArray head; // the file starts with it
    };
    // The polygon takes one line of the file, so the line breaks in the memo, both CR LF and a
    // bare LF, are dropped. Five and nine rows each sit one below their limit, and the bad row is
    // counted from 1 in the message: three good rows make it row 4.
    const Case cases[] = {
        {"empty list: four lines, first order whatever is chosen", {}, QStringLiteral("POLYGON((0 0,\r\n1 0,\n1 1,0 0))"),
         2, true, QString(),
         "[TatukGIS Rectify]\r\nCuttingPolygon=POLYGON((0 0,1 0,1 1,0 0))\r\nMethod=Polynomial\r\nOrder=1\r\n"},
        {"three rows, first order", affineRows(3), QString(), 0, true, QString(),
         "[TatukGIS Rectify]\r\nCuttingPolygon=\r\nMethod=Polynomial\r\nOrder=1\r\nGCP0=0,"},
        {"five rows are too few for the second order", affineRows(5), QString(), 1, false,
         QStringLiteral("GCPの点数が足りません（変形レベル2は6点以上）"), QByteArray()},
        {"nine rows are too few for the third order", affineRows(9), QString(), 2, false,
         QStringLiteral("GCPの点数が足りません（変形レベル3は10点以上）"), QByteArray()},
        {"a bad row names itself", affineRows(3) << QStringLiteral("1,2,x,4"), QString(), 0, false,
         QStringLiteral("GCPの4行目が数値として読めません: 1,2,x,4"), QByteArray()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, so that a file saved by an earlier case cannot upset the
        // existence check of a refused one.
        const QString path = dir.filePath(QStringLiteral("f%1.jpg.trn").arg(n++));
        QString error;
        EXPECT_EQ(SaveTransformFile(path, c.rows, c.memo, c.order, &error), c.ok);
        // A successful save leaves the text empty.
        EXPECT_EQ(error, c.error);
        if (c.ok) {
            EXPECT_TRUE(readAll(path).startsWith(c.head)) << readAll(path).constData();
        } else {
            EXPECT_FALSE(QFile::exists(path)) << "nothing is written";
        }
    }
    // The case of the letters is ignored, and ".trn" must be the last extension.
    EXPECT_TRUE(HasTrnExtension(QStringLiteral("/a/123.jpg.TRN")));
    EXPECT_FALSE(HasTrnExtension(QStringLiteral("/a/123.jpg")));
    EXPECT_FALSE(HasTrnExtension(QStringLiteral("/a/123.trn.jpg")));
}

TEST(TransForm, TheWindowSavesAndLoadsTheSameRowsMemoAndOrder)
{
    platform::ScopedMessageFake messages;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("123.tif.trn"));
    TfrmTransForm form;
    // Seven rows are one more than the six that the second order, chosen below, requires.
    for (const QString& row : affineRows(7)) {
        TGIS_Point s, t;
        ASSERT_TRUE(ParseGCPRow(row, s, t));
        form.AddGCPRow(s, t);
    }
    form.MemoCuttingPolygon->setPlainText(QStringLiteral("POLYGON((0 0,100 0,\n100 100,0 0))"));
    form.radiogrpPolynomial->setItemIndex(1);
    const QStringList rows = form.Rows();

    TFileDialogRequest asked;
    // The replaced chooser is kept so that it can be put back at the end; the lambdas installed
    // here refer to locals of this test.
    auto previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked = r;
        return QStringList{path};
    });
    form.SaveTrnCommand();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(asked.filter, QStringLiteral("全てファイル(*.*)|*.*|トランスフォームファイル(*.*.trn)|*.*.trn"));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("保存しました"));

    // A second window starts without the first one's state, so what it shows must come from the
    // file. The chooser set above also answers its open dialog with the same path.
    TfrmTransForm other;
    other.LoadTrnCommand();
    EXPECT_EQ(other.Rows(), rows);
    // The memo returns without its line break, as the file holds the polygon on one line.
    EXPECT_EQ(other.MemoCuttingPolygon->toPlainText(), QStringLiteral("POLYGON((0 0,100 0,100 100,0 0))"));
    EXPECT_EQ(other.radiogrpPolynomial->itemIndex(), 1);

    // A name without ".trn" is refused with the example text; an existing one is asked about.
    const QString wrong = dir.filePath(QStringLiteral("123.tif"));
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{wrong}; });
    form.SaveTrnCommand();
    EXPECT_FALSE(QFile::exists(wrong));
    EXPECT_TRUE(messages.texts().last().startsWith(QStringLiteral("拡張子は次のように設定してください\r(例1)")));
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{path}; });
    // The answer is set beforehand because the question comes up inside SaveTrnCommand.
    messages.answer(platform::MsgButton::No);
    const QByteArray before = readAll(path);
    // With the list empty a save would write the four-line file, so unchanged bytes show that
    // nothing was written.
    form.listgcp->clear();
    form.SaveTrnCommand();
    EXPECT_EQ(readAll(path), before) << "No keeps the old file";
    SetFileDialogChooser(std::move(previous));
}

TEST(TransForm, CuttingPolygonTextFromPoints)
{
    // The ring is written as given: the closing point is the caller's own repeated first point.
    EXPECT_EQ(CuttingPolygonText({TGIS_Point(0, 0), TGIS_Point(10.5, 0), TGIS_Point(10.5, 20.25), TGIS_Point(0, 0)}),
              QStringLiteral("POLYGON((0.000 0.000,10.500 0.000,10.500 20.250,0.000 0.000))"));
    EXPECT_TRUE(CuttingPolygonText({}).isEmpty());
}

TEST(TransForm, MarkerColourFollowsTheBackground)
{
    // Black and white swap, but a light tint such as 200, 220, 240 gets plain blue, not its
    // inverse 55, 35, 15.
    EXPECT_EQ(GCPMarkerColor(GisColorFromRGB(255, 255, 255)), GisColorFromRGB(0, 0, 0));
    EXPECT_EQ(GCPMarkerColor(GisColorFromRGB(0, 0, 0)), GisColorFromRGB(255, 255, 255));
    EXPECT_EQ(GCPMarkerColor(GisColorFromRGB(200, 220, 240)), GisColorFromRGB(0, 0, 255));
}

TEST(TransForm, ImageryWindowsAreRegisteredIntoTheirFormVariables)
{
    // Registration comes first: the windows below are created by name from the registry.
    RegisterImageryForms();
    for (const char* name : {"frmTransForm", "frmCreateWorldFileImage", "frmView2Raster", "frmExportPixelStore"}) {
        std::unique_ptr<QWidget> w(CreateRegisteredForm(QString::fromLatin1(name), nullptr));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->objectName(), QString::fromLatin1(name));
        EXPECT_TRUE(w->isWindow());
    }
    std::unique_ptr<QWidget> t(CreateRegisteredForm(QStringLiteral("frmTransForm"), nullptr));
    // The form variable follows the latest window and becomes null once that window is deleted, so
    // callers can test it without holding a dangling pointer.
    EXPECT_EQ(frmTransForm.data(), t.get());
    t.reset();
    EXPECT_TRUE(frmTransForm.isNull());
}
