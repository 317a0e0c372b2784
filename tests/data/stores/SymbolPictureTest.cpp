// Picture-symbol layers from files, per-shape names and a user file store,
// drawn by the real render path.
#include "data/stores/SymbolPicture.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisPictureSymbols.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds picture layers from a source vector layer and checks their shapes, symbols, scale range
// and drawn pixels. The fixture writes two one-colour JPEGs into a temporary folder and puts a
// source layer of three points and one line into a viewer. Most tests fill a
// TSymbolPictureRequest, pass it to CreateSymbolPictureLayer with that source and viewer, and read
// its result: the number of picture shapes made, or -1 for a refused layer name. The new layer is
// then fetched from the viewer by name. The last test drives the window instead, with the file
// dialog replaced by a callback.
QByteArray pictureBytes(QColor colour, const char* format)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The source pointer does not own the layer: the unique_ptr is moved into the viewer, so the
// pointer is of use only while the viewer keeps that layer.
class PictureLayers : public testing::Test {
protected:
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    TGIS_LayerVector* source = nullptr;

    void SetUp() override
    {
        viewer.resize(200, 200);
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(QStringLiteral("photos"));
        l->AddField(QStringLiteral("写真番号"), TGIS_FieldType::String, 10);
        // The folder gets 0391.jpg and 0392.jpg but no none.jpg, so the third point is the one
        // whose picture cannot be found.
        const char* numbers[] = {"0391", "0392", "none"};
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            // The points land at x = 10, 50 and 90 with y = 50; the drawing test samples the map
            // at the first of them.
            s->AddPoint(TGIS_Point(10 + 40 * i, 50));
            s->SetField(QStringLiteral("写真番号"), QString::fromLatin1(numbers[i]));
        }
        // A line: its picture shape is a point shape carrying the line's geometry.
        TGIS_Shape* line = l->CreateShape(TGIS_ShapeType::Arc);
        line->AddPart();
        line->AddPoint(TGIS_Point(0, 0));
        line->AddPoint(TGIS_Point(100, 100));
        // The line shares its number with the first point, which lets a test check that two shapes
        // with the same picture get the same symbol.
        line->SetField(QStringLiteral("写真番号"), QStringLiteral("0391"));
        // The local pointer is empty after the move, so the layer is reached through the pointer
        // Add returns. The cast down holds because the object handed over was created as a
        // TGIS_LayerVector.
        source = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
        for (const auto& [name, colour] : {std::pair{"0391.jpg", QColor(Qt::red)}, std::pair{"0392.jpg", QColor(Qt::blue)}})
            ASSERT_TRUE(testsupport::writeFile(dir.filePath(QString::fromLatin1(name)), pictureBytes(colour, "JPEG")));
    }

    // Compares names with case and stops at the first match. The result is null when no layer has
    // the name, and also when the match is not a vector layer, so a caller that dereferences it
    // directly relies on the build having succeeded.
    TGIS_LayerVector* layerNamed(const QString& name)
    {
        for (TGIS_Layer* l : viewer.Items())
            if (l->Name() == name)
                return dynamic_cast<TGIS_LayerVector*>(l);
        return nullptr;
    }
};

} // namespace

TEST(SymbolPictureScale, TextsThatAreNoNumberCountAsOne)
{
    // The text is the denominator of the scale: "500" becomes 1/500 = 0.002.
    EXPECT_DOUBLE_EQ(SymbolPictureScale(QStringLiteral("10000")), 1.0 / 10000);
    EXPECT_DOUBLE_EQ(SymbolPictureScale(QStringLiteral("500")), 1.0 / 500);
    EXPECT_DOUBLE_EQ(SymbolPictureScale(QStringLiteral("abc")), 1.0);
    EXPECT_DOUBLE_EQ(SymbolPictureScale(QString()), 1.0);
}

// Type 1: head + value + tail per shape; missing files skipped; the line gives a
// point shape with its geometry; the scale range; a rebuild leaves one layer with the second run's pictures.
TEST_F(PictureLayers, FileNamesFromAFieldAndARebuild)
{
    TSymbolPictureRequest r;
    r.type = 1;
    r.layerName = QStringLiteral("pics");
    r.caption = QStringLiteral("写真");
    // Head, field value and tail are joined as they are, so the separator has to be part of the
    // head: folder + "/" + "0391" + ".jpg".
    r.head = dir.path() + u'/';
    r.field = QStringLiteral("写真番号");
    r.tail = QStringLiteral(".jpg");
    // The minimum scale has the larger denominator, because 1/10000 = 0.0001 is smaller than 1/500
    // = 0.002.
    r.minScale = QStringLiteral("10000");
    r.maxScale = QStringLiteral("500");
    // Four source shapes give three: the two numbered points and the line. The point with "none"
    // is dropped.
    ASSERT_EQ(CreateSymbolPictureLayer(*source, viewer, r), 3);
    TGIS_LayerVector* pics = layerNamed(QStringLiteral("pics"));
    ASSERT_NE(pics, nullptr);
    EXPECT_EQ(pics->Caption(), QStringLiteral("写真"));
    EXPECT_DOUBLE_EQ(pics->Params().MinScale, 1.0 / 10000);
    EXPECT_DOUBLE_EQ(pics->Params().MaxScale, 1.0 / 500);
    // Collected into a list so that shapes can be checked by position. With the third point
    // dropped, index 2 is the line.
    QList<TGIS_Shape*> shapes;
    for (TGIS_Shape* s : pics->Loop())
        shapes << s;
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_EQ(shapes[0]->GetFieldAsText(QStringLiteral("写真番号")), QStringLiteral("0391"));
    EXPECT_EQ(shapes[2]->ShapeType(), TGIS_ShapeType::Point);
    // Both vertices of the line stay in one part, although the shape type is now Point; vertex 1
    // is the line's end at (100, 100).
    ASSERT_EQ(shapes[2]->GetPartSize(0), 2);
    EXPECT_EQ(shapes[2]->GetPoint(0, 1).X, 100.0);
    EXPECT_EQ(shapes[2]->GetFieldAsText(QStringLiteral("写真番号")), QStringLiteral("0391"));
    // The marker symbol is a name that can be looked up among the registered pictures. Shapes 0
    // and 2 both use 0391.jpg, so their names must be equal.
    EXPECT_TRUE(GisFindPictureSymbol(shapes[0]->ParamsOrNull()->Marker.Symbol).has_value());
    EXPECT_EQ(shapes[0]->ParamsOrNull()->Marker.Symbol, shapes[2]->ParamsOrNull()->Marker.Symbol);

    // With type 0 the head alone is the full path of one picture for every shape. Field and tail
    // keep their values from the first run, yet the point with "none" now counts too, which makes
    // four.
    r.type = 0;
    r.head = dir.filePath(QStringLiteral("0392.jpg"));
    ASSERT_EQ(CreateSymbolPictureLayer(*source, viewer, r), 4);
    int named = 0;
    for (TGIS_Layer* l : viewer.Items())
        named += l->Name() == QLatin1String("pics");
    EXPECT_EQ(named, 1);
    int live = 0;
    // The layer is looked up again rather than read through pics, since the rebuild may have
    // replaced the object behind that pointer.
    for (TGIS_Shape* s : layerNamed(QStringLiteral("pics"))->Loop()) {
        ++live;
        EXPECT_TRUE(s->ParamsOrNull()->Marker.Symbol.endsWith(QStringLiteral("0392.jpg")));
    }
    EXPECT_EQ(live, 4);
}

// Type 2: names found without case, NULL and missing rows skipped, one decode
// per picture for 500 shapes, and the pictures on the drawn map.
TEST_F(PictureLayers, UserFileStorePicturesDecodeOnceAndDraw)
{
    const QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
    {
        // The inner scope ends the statement and the connection before the store's path is handed
        // to CreateSymbolPictureLayer.
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(storePath, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t_userfile (FILENAME TEXT, FILEBIN BLOB)")));
        auto st = db.prepare(QStringLiteral("INSERT INTO t_userfile VALUES (?, ?)"));
        // The request below asks for "img_0391.png", so this row is found only when case is
        // ignored.
        st.bindText(1, QStringLiteral("IMG_0391.png"));
        st.bindBlob(2, pictureBytes(Qt::red, "PNG"));
        ASSERT_TRUE(st.exec());
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        st.reset();
        st.bindText(1, QStringLiteral("img_0392.PNG"));
        // This row's name matches the second point, but it holds no picture data, so that point
        // gets no shape.
        st.bindNull(2);
        ASSERT_TRUE(st.exec());
    }
    // Together with the fixture's four shapes this makes 500. The new points cover x 100 to 119
    // and y 150 to 174, well away from the point sampled at (10, 50).
    for (int i = 0; i < 496; ++i) {
        TGIS_Shape* s = source->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(100 + i % 20, 150 + i / 20));
        s->SetField(QStringLiteral("写真番号"), QStringLiteral("0391"));
    }
    TSymbolPictureRequest r;
    r.type = 2;
    r.layerName = QStringLiteral("_SymbolPicture");
    r.head = QStringLiteral("img_");
    r.field = QStringLiteral("写真番号");
    r.tail = QStringLiteral(".png");
    r.size = QStringLiteral("SIZE:20px");
    r.userFileStore = storePath;
    r.minScale = QStringLiteral("1000000");
    r.maxScale = QStringLiteral("1");
    // The counter may already hold pictures registered by earlier tests, so only the difference is
    // checked.
    const int before = GisPictureSymbolRegistrations();
    // Of 500 shapes, the one with 0392 (NULL data) and the one with "none" (no row) are left out:
    // 496 + the first point + the line = 498.
    ASSERT_EQ(CreateSymbolPictureLayer(*source, viewer, r), 498);
    EXPECT_EQ(GisPictureSymbolRegistrations() - before, 1);

    // The source is switched off so that its own markers and line do not paint over the pictures.
    source->SetActive(false);
    // 200 map units across 200 pixels make one unit per pixel, so map y 50 falls on row 200 - 50 =
    // 150.
    const QImage map = viewer.RenderToImage(QSize(200, 200), 96, TGIS_Extent(0, 0, 200, 200), false);
    // The picture at (10, 50): red around its pixel (y flipped).
    const QColor at = map.pixelColor(10, 150);
    // Limits instead of an exact colour leave room for blending when the 8 x 8 picture is drawn at
    // 20 px.
    EXPECT_GT(at.red(), 200) << at.name().toStdString();
    EXPECT_LT(at.blue(), 60);
    map.save(dir.filePath(QStringLiteral("pictures.png")));
}

TEST_F(PictureLayers, DataLayerAndSourceNamesAreRefused)
{
    auto data = std::make_unique<TGIS_LayerVector>();
    data->SetName(QStringLiteral("Roads"));
    TGIS_Shape* s = data->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(1, 1));
    viewer.Add(std::move(data));

    platform::ScopedMessageFake fake;
    TSymbolPictureRequest r;
    r.type = 0;
    r.head = dir.filePath(QStringLiteral("0391.jpg"));
    // "roads" differs from the data layer's name only by case, "photos" is the source itself and
    // "PHOTOS" its other spelling, so the name check has to ignore case.
    for (const QString& name : {QStringLiteral("roads"), QStringLiteral("photos"), QStringLiteral("PHOTOS")}) {
        r.layerName = name;
        EXPECT_EQ(CreateSymbolPictureLayer(*source, viewer, r), -1) << name.toStdString();
    }
    EXPECT_EQ(fake.texts().size(), 3);
    EXPECT_EQ(fake.texts().first(), QStringLiteral("そのレイヤー名は既に存在しています"));
    // A refusal must come before anything is changed: both layers keep their shapes and the viewer
    // still holds just these two.
    EXPECT_EQ(layerNamed(QStringLiteral("Roads"))->ShapeCount(), 1);
    EXPECT_EQ(source->ShapeCount(), 4);
    EXPECT_EQ(viewer.Items().size(), 2);
}

// A rebuild under the same name from another source carries that source's fields.
TEST_F(PictureLayers, RebuildFromAnotherSourceCarriesItsFields)
{
    TSymbolPictureRequest r;
    r.type = 0;
    r.layerName = QStringLiteral("pics");
    r.head = dir.filePath(QStringLiteral("0391.jpg"));
    ASSERT_EQ(CreateSymbolPictureLayer(*source, viewer, r), 4);

    auto other = std::make_unique<TGIS_LayerVector>();
    other->SetName(QStringLiteral("wells"));
    other->AddField(QStringLiteral("深さ"), TGIS_FieldType::String, 10);
    TGIS_Shape* s = other->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(5, 5));
    s->SetField(QStringLiteral("深さ"), QStringLiteral("12m"));
    auto* wells = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(other)));
    // The same request is used with another source. One shape, not five, shows that those of the
    // first run are gone.
    ASSERT_EQ(CreateSymbolPictureLayer(*wells, viewer, r), 1);
    QList<TGIS_Shape*> shapes;
    for (TGIS_Shape* p : layerNamed(QStringLiteral("pics"))->Loop())
        shapes << p;
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes[0]->GetFieldAsText(QStringLiteral("深さ")), QStringLiteral("12m"));
}

// The two "選択" buttons ask through the program's open dialog, with the window's
// titles and filters; the store's dialog adds ".sqlite" to a name typed without it.
TEST(SymbolPictureWindow, AsksForThePictureAndTheStoreThroughTheProgramsOpenDialog)
{
    TfrmSymbolPicture form;
    QList<TFileDialogRequest> asked;
    // The chooser holds references to locals of this test, so the previous one must be put back
    // before the test ends.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked.append(r);
        // The request is appended first, so the size is 1 on the first call, which gets the
        // picture path; the second call gets the store path.
        return QStringList{asked.size() == 1 ? QStringLiteral("/data/a.jpg") : QStringLiteral("/data/store.sqlite")};
    });
    form.bbtnMinimapProject->click();
    form.bbtnUserFileStore->click();
    SetFileDialogChooser(previous);
    // Fatal on purpose: the checks below index both entries.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[0].title, QStringLiteral("画像ファイルを選択してください"));
    EXPECT_EQ(asked[0].filter, QStringLiteral("画像ファイル(*.bmp,*.jpg,*.png,*.tif,*.gif)|*.bmp;*.jpg;*.tif;*.png;*.gif|"
                                              "全てのファイル(*.*)|*.*"));
    EXPECT_EQ(asked[1].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[1].title, QStringLiteral("ユーザーファイルストア(SQLite)を指定してください。"));
    EXPECT_EQ(asked[1].filter, QStringLiteral("SQLiteファイル(*.sqlite)|*.sqlite|全てのファイル(*.*)|*.*"));
    EXPECT_EQ(asked[1].defaultSuffix, QStringLiteral("sqlite"));
    EXPECT_EQ(form.editPictureFname->text(), QStringLiteral("/data/a.jpg"));
    EXPECT_EQ(form.editUserFileStore->text(), QStringLiteral("/data/store.sqlite"));
}
