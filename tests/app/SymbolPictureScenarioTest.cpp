// Picture-symbol layers on the real main window: both macro words (whose lines
// keep their arguments as written) and the window from the tools menu.
#include "app/AppTestSupport.h"
#include "app/MacroCommand.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"

#include "data/stores/SymbolPicture.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Pictures are matched to the points of a layer through a text field, and the tests count the
// shapes in the generated layer. The fixture makes three points whose PHOTO values are p0, p1 and
// gone, but writes picture files for the first two only. A folder source must therefore give 2
// shapes, while the SQLite store, which holds one picture, must give 1. The same generation is
// driven by macro lines and by the form, and both results are read back through pictureShapes.
QByteArray jpeg()
{
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

struct SymbolPictureScenario : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName("photos");
        layer->AddField("PHOTO", TGIS_FieldType::String, 10);
        for (int i = 0; i < 3; ++i) {
            TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(TGIS_Point(i * 10, 0));
            // The third value, gone, has no picture in either source, so every run also covers a
            // point that must be left out.
            s->SetField("PHOTO", i < 2 ? QStringLiteral("p%1").arg(i) : QStringLiteral("gone"));
        }
        // The viewer takes over ownership here, so the layer is reached through the returned
        // pointer from now on.
        auto* l = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)));
        main->GIS_ControlLegendLayer->Update();
        main->GIS_ControlLegendLayer->SetGIS_Layer(l);
        ASSERT_TRUE(QDir(dir.path()).mkpath("pics"));
        ASSERT_TRUE(testsupport::writeFile(dir.filePath("pics/p0.jpg"), jpeg()));
        ASSERT_TRUE(testsupport::writeFile(dir.filePath("pics/p1.jpg"), jpeg()));
    }
    void TearDown() override
    {
        main.reset();
        brevant_setting = Tbrevant_setting{};
    }

    // Counts the shapes of the first layer with this name and checks that each carries a marker
    // symbol. A result of -1 means no such layer, which keeps it apart from an empty layer's 0.
    // The named layer must be a vector layer because of the unchecked cast.
    int pictureShapes(const QString& name)
    {
        for (TGIS_Layer* l : main->GIS->Items())
            if (l->Name() == name) {
                int n = 0;
                for (TGIS_Shape* s : static_cast<TGIS_LayerVector*>(l)->Loop()) {
                    EXPECT_FALSE(s->ParamsOrNull()->Marker.Symbol.isEmpty());
                    ++n;
                }
                return n;
            }
        return -1;
    }
};

} // namespace

TEST_F(SymbolPictureScenario, BothMacroWordsBuildTheFixedLayer)
{
    // The slash at the end matters: head, field value and tail are joined as they are, so p0
    // becomes pics/p0.jpg.
    const QString head = dir.filePath("pics/");
    ASSERT_EQ(ExecuteMacroCommand("CREATE_SYMBOLPICTURE@photos@SIZE:20pt@写真@100000@1@" + head + "@PHOTO@.jpg"), 0);
    EXPECT_EQ(pictureShapes("_SymbolPicture"), 2);

    const QString store = dir.filePath("store.sqlite");
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(store, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec("CREATE TABLE t_userfile (FILENAME TEXT, FILEBIN BLOB)"));
        auto st = db.prepare("INSERT INTO t_userfile VALUES (?, ?)");
        // Stored in capitals although the composed name is p1.jpg, so the match has to ignore
        // case.
        st.bindText(1, "P1.JPG");
        st.bindBlob(2, jpeg());
        ASSERT_TRUE(st.exec());
    }
    ASSERT_EQ(ExecuteMacroCommand("CREATE_SYMBOLPICTURE_USERFILESTORE@photos@@@100000@1@@PHOTO@.jpg@" + store), 0);
    // The earlier command left 2 shapes under this same name, so 1 shows that the lookup now finds
    // the new result.
    EXPECT_EQ(pictureShapes("_SymbolPicture"), 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("|").toStdString();
}

TEST_F(SymbolPictureScenario, WindowFromTheToolsMenu)
{
    QAction* item = main->findChild<QAction*>("menuItemSymbolPicture");
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* form = qobject_cast<TfrmSymbolPicture*>(LaunchedForm("frmSymbolPicture"));
    ASSERT_NE(form, nullptr);
    EXPECT_GE(form->cmbField->findText("PHOTO"), 0);
    form->radiogrpShoriType->setItemIndex(1);
    // isVisibleTo tells whether the group itself is hidden, whereas isVisible would also be false
    // if the form were not on screen.
    EXPECT_FALSE(form->gboxPictureFileName->isVisibleTo(form));
    form->editAddTextToHead->setText(dir.filePath("pics/"));
    form->cmbField->setCurrentIndex(form->cmbField->findText("PHOTO"));
    form->editAddTextToTail->setText(".jpg");
    form->editLayerName->setText("写真レイヤー");
    form->cmbScaleFilterMin->setCurrentText("100000");
    form->cmbScaleFilterMax->setCurrentText("1");
    // Cleared so that the exact comparison below covers the messages of this run alone.
    messages.clear();
    form->bbtnStartClick();
    EXPECT_EQ(messages.texts(), QStringList{"処理完了"});
    EXPECT_EQ(pictureShapes("写真レイヤー"), 2);

    // The data layer's own name is refused; its shapes stay.
    item->trigger();
    form = qobject_cast<TfrmSymbolPicture*>(LaunchedForm("frmSymbolPicture"));
    ASSERT_NE(form, nullptr);
    // The inputs of the last run come back from the settings file.
    EXPECT_EQ(form->editLayerName->text(), "写真レイヤー");
    EXPECT_EQ(form->radiogrpShoriType->itemIndex(), 1);
    EXPECT_EQ(form->cmbField->currentText(), "PHOTO");
    form->editLayerName->setText("photos");
    messages.clear();
    form->bbtnStartClick();
    EXPECT_EQ(messages.texts(), (QStringList{"シンボルピクチャを生成しますか？", "そのレイヤー名は既に存在しています"}));
    // The data layer was added first, and its 3 points tell it from the generated layer with 2.
    EXPECT_EQ(static_cast<TGIS_LayerVector*>(main->GIS->Items().first())->ShapeCount(), 3);
}
