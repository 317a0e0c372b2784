// Photo points from GPS tags in the real window: JPEGs tagged by exiv2 in the
// test (CreatePointFromPicturePhotos.h), the coordinate modes (lat/lon, a plane zone by PROJ, an EPSG code),
// photographs without a position listed, the SQLite layer read back by GDAL,
// a second run adding only missing fields, the drop filter, and warnings that
// change nothing.
#include "data/users/UserAuth.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/env.h"
#include "tools/derive/CreatePointFromPictureFrm.h"
#include "tools/derive/CreatePointFromPicturePhotos.h"
#include "views/MainLinkStub.h"

#include <exiv2/exiv2.hpp>
#include <ogr_api.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the photo window against a real viewer and checks what it leaves behind: messages, layers,
// fields and the SQLite file. The fixture supplies tagged photographs and links the viewer to the
// window. One test goes through the coordinate modes in sequence, and its later steps reuse the
// layer made by an earlier one. The other keeps a single window and corrects one input at a time,
// so each warning appears only once the causes before it are gone. GDAL serves as the independent
// judge for projected positions and for the file's content.
struct Fixture : PicturePhotos {
    TGIS_ViewerWnd viewer;
    MainLinkStub link{&viewer};
};

// PROJ's answer through GDAL's spatial references (longitude, latitude in; easting, northing out).
TGIS_Point projWithGdal(int epsg, double lon, double lat)
{
    OGRSpatialReferenceH from = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH to = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(from, 4326);
    OSRImportFromEPSG(to, epsg);
    // EPSG defines 4326 as latitude first and the Japanese plane systems as northing first. GDAL
    // would follow that order, so without this setting on both sides the x and y passed in and
    // handed back would be swapped.
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(from, to);
    double x = lon, y = lat;
    EXPECT_TRUE(ct && OCTTransform(ct, 1, &x, &y, nullptr));
    OCTDestroyCoordinateTransformation(ct);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);
    return {x, y};
}

// Field names come back in upper case, so callers can compare without regard to how the file
// spells them. The feature count is written only if the file opens, so the caller must set it
// beforehand.
QStringList ogrFields(const QString& sqlite, qint64* features)
{
    QStringList names;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(sqlite).constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return names;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
        names << QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i))).toUpper();
    *features = OGR_L_GetFeatureCount(layer, 1);
    GDALClose(ds);
    return names;
}

TEST(CreatePointFromPicture, TheWindowPlacesPhotosInEachModeAndListsTheUnlocated)
{
    Fixture fx;
    platform::ScopedMessageFake fake;
    // Each call uses a new window and returns the newest message. The fake keeps earlier messages,
    // so a run that said nothing would return the text of the one before.
    auto run = [&](int mode, const QString& zoneCode, const QString& epsg, const QString& layerName,
                   const QStringList& files) {
        TfrmCreatePointFromPicture form;
        form.show();
        form.ckCloseWindow->setChecked(false);
        form.memoPictureList->setPlainText(files.join('\n'));
        form.cmbCoordType->setCurrentIndex(mode);
        // The zone is found by its code and not by its position in the list. The mode is chosen
        // before this, because 6677 occurs only among the mode 2 zones.
        if (!zoneCode.isEmpty())
            for (int i = 0; i < form.cmbIdokeidoEPSG->count(); ++i)
                if (ZoneEpsgCode(form.cmbIdokeidoEPSG->itemText(i)) == zoneCode)
                    form.cmbIdokeidoEPSG->setCurrentIndex(i);
        form.editEPSG->setText(epsg);
        form.editLayerName->setText(layerName);
        QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
        return fake.messages().isEmpty() ? QString() : fake.messages().last().text;
    };

    // Mode 0: X longitude, Y latitude; two photographs without a position listed.
    QString msg = run(0, {}, {}, "Photos", {fx.tokyo, fx.untagged, fx.south, fx.zero});
    EXPECT_EQ(msg, QStringLiteral("次の写真ファイルは緯度経度が記録されていませんでした\runtagged.jpg\nzero.jpg"));
    auto* layer = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get("Photos"));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->ClassName(), QStringLiteral("TGIS_LayerSqlSqlite"));
    ASSERT_TRUE(fx.viewer.Hierarchy().FindGroup("GPSPicture"));
    EXPECT_TRUE(fx.viewer.Hierarchy().FindGroup("GPSPicture")->Layers().contains("Photos"));
    std::vector<TGIS_Shape*> shapes;
    for (TGIS_Shape* s : layer->Loop())
        shapes.push_back(s);
    // Four photographs go in and two carry a usable position, so two points come out, in the order
    // of the list: Tokyo, then the south.
    ASSERT_EQ(shapes.size(), 2u);
    // The tags 139/1 45/1 0/1 mean 139 + 45/60 = 139.75 degrees, and 35/1 40/1 30/1 means 35 +
    // 40/60 + 30/3600 = 35.675.
    EXPECT_NEAR(shapes[0]->GetPoint(0, 0).X, 139.75, 1e-9);
    EXPECT_NEAR(shapes[0]->GetPoint(0, 0).Y, 35.675, 1e-9);
    EXPECT_NEAR(shapes[1]->GetPoint(0, 0).Y, -35.675, 1e-9);
    EXPECT_EQ(shapes[0]->GetFieldAsText("FILENAME"), QStringLiteral("tokyo.jpg"));
    EXPECT_NEAR(shapes[0]->GetField("LATITUDE").toDouble(), 35.675, 1e-4);
    // In the plain longitude and latitude mode the field holds 0 instead of a code.
    EXPECT_EQ(shapes[0]->GetField("EPSG").toInt(), 0);
    EXPECT_EQ(shapes[0]->GetField("_UPDATE").toString().size(), 19);
    ASSERT_TRUE(shapes[0]->ParamsOrNull());
    EXPECT_EQ(shapes[0]->ParamsOrNull()->Marker.Style, TGIS_MarkerStyle::Circle);
    EXPECT_EQ(shapes[0]->ParamsOrNull()->Marker.Size.AsInt(), -7);

    // The fill is fully transparent (colour 0), the outline keeps the marker visible.
    {
        GisRenderSettings rs;
        // The view is centred on the photograph's position, so the marker's middle falls on pixel
        // (30, 30) of the 60 x 60 image.
        rs.View = GisViewport(QSize(60, 60), TGIS_Point(139.75, 35.675), 2000.0);
        GisRenderJob job(rs);
        job.AddLayer(*layer);
        const QImage img = job.Render().Image.convertToFormat(QImage::Format_ARGB32);
        int dark = 0;
        // Only the middle 20 x 20 pixels are searched for dark ones, which is where the outline
        // must show. A marker with no visible outline would leave the count at 0.
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 40; ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        EXPECT_GT(dark, 4);
        EXPECT_EQ(qGray(img.pixel(30, 30)), 255) << "the circle's inside stays clear";
    }

    // GDAL reads the layer back with every photograph field.
    const QString sqlite = QDir(PerUserFolder()).filePath("Photos.sqlite");
    qint64 features = 0;
    const QStringList fields = ogrFields(sqlite, &features);
    for (const char* f : {"LATITUDE", "LONGITUDE", "FILENAME", "EPSG", "_X", "_Y", "_Z", "_UPDATE"})
        EXPECT_TRUE(fields.contains(QString::fromLatin1(f))) << f << " in " << fields.join(',').toStdString();
    EXPECT_EQ(features, 2);

    // Mode 2, zone 9 of JGD2011: PROJ's own answer.
    msg = run(2, "6677", {}, "Zone9", {fx.tokyo});
    EXPECT_EQ(msg, QStringLiteral("処理完了"));
    auto* zone = dynamic_cast<TGIS_LayerVector*>(fx.viewer.Get("Zone9"));
    ASSERT_TRUE(zone);
    // The first shape is fetched only if the layer has one, because an empty loop's begin must not
    // be dereferenced.
    TGIS_Shape* z = zone->Loop().begin() != zone->Loop().end() ? *zone->Loop().begin() : nullptr;
    ASSERT_TRUE(z);
    // The expected position is computed by GDAL at run time instead of being written as fixed
    // numbers. The tolerance of 0.01 is one centimetre in this metric system.
    const TGIS_Point want = projWithGdal(6677, 139.75, 35.675);
    EXPECT_NEAR(z->GetPoint(0, 0).X, want.X, 0.01);
    EXPECT_NEAR(z->GetPoint(0, 0).Y, want.Y, 0.01);
    // The _X field holds the projected easting here, not the photograph's longitude.
    EXPECT_NEAR(z->GetField("_X").toDouble(), want.X, 0.01);
    EXPECT_EQ(z->GetField("EPSG").toInt(), 6677);

    // Mode 4 with a code, into the existing layer: a field missing there is added, the others kept.
    ASSERT_TRUE(zone->DeleteField("_UPDATE"));
    const int fieldsBefore = zone->FieldCount();
    // The code typed here is that of the layer's own zone. Two photographs join the one already
    // there, which gives the 3 counted below.
    msg = run(4, {}, "6677", "Zone9", {fx.south, fx.tokyo});
    EXPECT_EQ(msg, QStringLiteral("処理完了"));
    EXPECT_EQ(zone->FieldCount(), fieldsBefore + 1);
    EXPECT_GE(zone->FindField("_UPDATE"), 0);
    qint64 n = 0;
    for (TGIS_Shape* s : zone->Loop())
        n += s ? 1 : 0;
    EXPECT_EQ(n, 3);

    // Without the right to change shapes the existing layer stays as it is.
    BeginLoginSession(QStringLiteral("/nonexistent/users.sqlite"));
    // Clearing the fake lets the check below count the messages of this run alone.
    fake.clear();
    msg = run(4, {}, "6677", "Zone9", {fx.tokyo});
    // The session is reset before the first ASSERT, because a failing ASSERT leaves the test at
    // once and would pass the restricted session on to later tests.
    ResetLoginSession();
    ASSERT_EQ(fake.messages().size(), 1) << fake.texts().join('\n').toStdString();
    EXPECT_TRUE(msg.startsWith(QStringLiteral("このレイヤーに図形を作成する権限がありません"))) << msg.toStdString();
    n = 0;
    for (TGIS_Shape* s : zone->Loop())
        n += s ? 1 : 0;
    EXPECT_EQ(n, 3);
}

TEST(CreatePointFromPicture, WarningsChangeNothing)
{
    Fixture fx;
    platform::ScopedMessageFake fake;
    TfrmCreatePointFromPicture form;
    form.show();
    form.ckCloseWindow->setChecked(false);
    form.memoPictureList->setPlainText(fx.tokyo);
    // Clears the fake first, so an empty result means that this click gave no message.
    auto start = [&] {
        fake.clear();
        QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
        return fake.messages().isEmpty() ? QString() : fake.messages().last().text;
    };
    form.editLayerName->setText("");
    EXPECT_EQ(start(), QStringLiteral("レイヤー名を入力してください"));
    form.editLayerName->setText("P");
    // The target is switched to the current layer while none is selected. That also hides the name
    // box, since no new layer would be named.
    form.radiobtnTargetLayerCurrent->setChecked(true);
    EXPECT_FALSE(form.editLayerName->isVisible());
    EXPECT_EQ(start(), QStringLiteral("カレントレイヤーを選択してください"));
    form.radiobtnTargetLayerNew->setChecked(true);
    EXPECT_TRUE(form.editLayerName->isVisible());

    form.cmbCoordType->setCurrentIndex(2);
    EXPECT_TRUE(form.cmbIdokeidoEPSG->isVisible());
    // No zone is preselected after the mode changes, so the user has to pick one and the start is
    // refused until then.
    EXPECT_EQ(form.cmbIdokeidoEPSG->currentIndex(), -1);
    EXPECT_EQ(start(), QStringLiteral("平面直角座標での座標展開の時はEPSGコード(系）を指定してください"));
    form.cmbCoordType->setCurrentIndex(4);
    EXPECT_FALSE(form.cmbIdokeidoEPSG->isVisible());
    EXPECT_TRUE(form.editEPSG->isVisible());
    EXPECT_EQ(start(), QStringLiteral("EPSGコード直接指定を選択されていますが、EPSGコードが指定されていません"));
    // A number that belongs to no coordinate system and a text that is no number must end in the
    // same warning.
    for (const char* bad : {"999999", "abc"}) {
        form.editEPSG->setText(bad);
        EXPECT_EQ(start(), QStringLiteral("EPSGコードを正しく入力してください")) << bad;
    }
    // A listed file that cannot be read stops the run before any layer is made.
    form.cmbCoordType->setCurrentIndex(0);
    const QString missing = fx.dir.filePath("gone.jpg");
    // The readable photograph stands first in the list, so a run that made its layer before
    // reading every file would leave something behind for the two checks below.
    form.memoPictureList->setPlainText(fx.tokyo + "\n" + missing);
    EXPECT_EQ(start(), missing + QStringLiteral("の読み込み時にエラーが発生"));
    EXPECT_EQ(fx.viewer.LayerCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(PerUserFolder()).filePath("P.sqlite")));

    // The drop filter takes JPEG names only.
    form.bbtnClearList->click();
    QMimeData mime;
    // None of these three files exists, so the filter can go only by the name. The upper-case
    // extension is accepted and the PNG is left out.
    mime.setUrls({QUrl::fromLocalFile(fx.dir.filePath("a.JPEG")), QUrl::fromLocalFile(fx.dir.filePath("b.png")),
                  QUrl::fromLocalFile(fx.dir.filePath("c.jpg"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A drop follows an accepted enter event, as in a real drag. Both events only point to the
    // mime data, which therefore has to outlive both calls.
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_EQ(form.memoPictureList->toPlainText(), fx.dir.filePath("a.JPEG") + "\n" + fx.dir.filePath("c.jpg"));
}

} // namespace
