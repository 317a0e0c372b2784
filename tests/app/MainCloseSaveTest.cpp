// What the main window writes when it closes, when the auto-terminate poll ends
// it and when all data is cleared: nothing for layers only looked at, a question
// before read-file layers are written, a close that stops when a layer cannot be
// saved; and the files a new layer or a shapefile save leaves, read back.
#include "app/AppTestSupport.h"
#include "app/MainCloseSave.h"

#include "DMTownSheet.h"
#include "FileFixtures.h"
#include "app/AddLayerFromFile.h"
#include "app/AutoTerminate.h"
#include "app/LayerFileCommands.h"
#include "app/MainFileCommands.h"
#include "app/MainFileDialogs.h"
#include "app/MainFrm.h"
#include "app/ProjectFile.h"
#include "data/layers/NewLayer.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisShapefileWriter.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/ObeyFileModes.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Columns count from 1 and both ends belong to the field, as in a record description. The value is
// set to the right: columns 31 to 35 with "1000" replace bytes 30 to 34 by " 1000". A value must
// fit its columns, since a longer one would lengthen the record and shift everything behind it.
void put(QByteArray& line, int first, int last, const QByteArray& value)
{
    const int width = last - first + 1;
    line.replace(first - 1, width, QByteArray(width - value.size(), ' ') + value);
}

// A 1:1000 DM sheet with one line of layer code 31, item 01, and one of code 22.
QByteArray dmSheet()
{
    // Every record starts as 84 blanks, so a column that is not set below reads as blank. The CR
    // LF is added only when the records are joined.
    QByteArray m(84, ' '), l2(84, ' '), blank(84, ' '), e1(84, ' '), e2(84, ' '), c(84, ' ');
    m.replace(0, 2, "M ");
    put(m, 31, 35, "1000");
    put(l2, 1, 7, "-12000");
    put(l2, 8, 14, "30000");
    put(l2, 45, 47, "1");
    // Both element records get the same columns and differ only in their first six characters, set
    // below.
    for (QByteArray* e : {&e1, &e2}) {
        put(*e, 13, 16, "1");
        put(*e, 21, 21, "2");
        put(*e, 28, 31, "2");
        put(*e, 32, 35, "1");
    }
    // After "E2" come the two digits of the layer code and the two of the item: 31 and 01 here, 22
    // and 01 in the next record.
    e1.replace(0, 6, "E23101");
    e2.replace(0, 6, "E22201");
    put(c, 1, 7, "1000");
    put(c, 8, 14, "2000");
    put(c, 15, 21, "3000");
    put(c, 22, 28, "4000");
    QByteArray out;
    // The order matters, as the records carry no link to each other: the heading records come
    // first, then each element directly before its coordinates. Both elements use the same
    // coordinate record, so the two lines lie on each other.
    for (const QByteArray& line : {m, l2, blank, blank, blank, e1, c, e2, c})
        out += line + "\r\n";
    return out;
}

// Hidden files are listed too, so a leftover whose name starts with a dot also shows up in a
// comparison. The fixed sort order lets two listings be compared as they are. Subfolders are not
// listed.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// ext brings its own dot. Only the last suffix is cut from the name, so "a.b.shp" with ".cpg"
// gives "a.b.cpg" in the same folder.
QString sibling(const QString& shp, const char* ext)
{
    const QFileInfo fi(shp);
    return fi.absolutePath() + u'/' + fi.completeBaseName() + QLatin1String(ext);
}

using fixtures::namesInFile;

using testsupport::ObeyFileModes;

// Each test gets a program folder of its own, a fake that answers and records the message boxes,
// and a real main window. The layer pointers handed out by the helpers belong to the window's
// viewer: they are borrowed, and end with the window or when the viewer lets the layer go.
struct CloseSaveFixture : ::testing::Test {
    // Declared first, so it is destroyed last: the folder is still there while the window and its
    // layers go.
    QTemporaryDir dir;
    std::optional<platform::ScopedMessageFake> messages;
    std::unique_ptr<TfrmMain> main;

    // The order counts: the program folder and the default settings are in place before the window
    // is built, and the message fake is installed by then, so a box raised by the constructor is
    // caught as well.
    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        messages.emplace();
        main = std::make_unique<TfrmMain>();
    }
    // The window goes first, while the fake can still catch a message from its destructor. The
    // settings and the location override are global, so they are put back, or the next test would
    // start with this one's values.
    void TearDown() override
    {
        main.reset();
        messages.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    QString data(const QString& name) const { return dir.filePath("data/" + name); }
    // Reads the file the way the program adds one, into the viewer and the legend. A failed read
    // is recorded as a test failure but does not stop the caller, which has to check the list
    // itself before using it.
    QList<TGIS_Layer*> open(const QString& file)
    {
        const AddLayerResult r = AddLayerFromFile(*main->GIS, main->GIS_ControlLegendLayer, nullptr, file);
        EXPECT_FALSE(r.failed) << r.error.toStdString();
        return r.layers;
    }
    // Gives nullptr both for a file without layers and for a first layer that is no vector layer,
    // so callers assert the result before they use it.
    TGIS_LayerVector* openVector(const QString& file)
    {
        const QList<TGIS_Layer*> layers = open(file);
        return layers.isEmpty() ? nullptr : dynamic_cast<TGIS_LayerVector*>(layers.first());
    }
    // The user's close of the shown window: true when the window closed.
    bool closeMain()
    {
        // The window is shown first so that a test can tell a refused close by the window still
        // being visible. QWidget::close returns false when the close event is refused.
        main->show();
        return main->close();
    }
    // A fresh window over the same folder.
    void reopenMain()
    {
        // The old window is destroyed before the new one is built, so two never share the global
        // settings. Layer pointers taken from the old window are dead from here on. The message
        // fake stays, with its recorded texts, which is why callers clear it.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
    }
    // Only the boxes that ask something. A report with nothing to decide is left out here but
    // appears in messages->texts(), so tests that expect total silence use that list instead.
    QStringList questions() const
    {
        QStringList out;
        for (const auto& m : messages->messages())
            if (m.kind == platform::MsgKind::Question)
                out << m.text;
        return out;
    }
    // A tool's result: in memory, nowhere to be saved, one point per NAME value.
    TGIS_LayerVector* addResult(const QString& name, const QStringList& values)
    {
        // No path is set, and that is what makes this layer one that a save has no file for. The
        // points lie side by side: the values "a" and "b" give (0, 2) and (1, 2).
        auto result = std::make_unique<TGIS_LayerVector>();
        result->SetName(name);
        result->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
        for (int i = 0; i < values.size(); ++i) {
            TGIS_Shape* s = result->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint(TGIS_Point(i, 2));
            s->SetField(QStringLiteral("NAME"), values[i]);
        }
        // Add takes the layer over; the pointer returned is a borrowed one.
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(result)));
    }
    // The edit is made to an attribute: the first field of the first shape gets the text 変更, and
    // the geometry stays. Tests later look for that text in the written files. The return ends the
    // loop after one shape; a layer without shapes is left as it was.
    static void moveFirstShape(TGIS_LayerVector& layer)
    {
        for (TGIS_Shape* s : layer.Loop()) {
            s->SetField(layer.FieldInfo(0).Name, QStringLiteral("変更"));
            return;
        }
    }
};

// ---------------------------------------------------------------- the close

TEST_F(CloseSaveFixture, ClosingAfterOnlyViewingADmSheetWritesNothing)
{
    ASSERT_TRUE(testsupport::writeFile(data("sheet.dm"), dmSheet()));
    const QList<TGIS_Layer*> layers = open(data("sheet.dm"));
    ASSERT_FALSE(layers.isEmpty());
    for (TGIS_Layer* l : layers) {
        auto* v = dynamic_cast<TGIS_LayerVector*>(l);
        ASSERT_TRUE(v);
        // The two marks are separate: a layer can come from a read file, and so have no shapefile
        // of its own yet, without having anything that must be saved.
        EXPECT_TRUE(IsReadFileLayer(*v)) << v->Name().toStdString();
        EXPECT_FALSE(v->MustSave()) << v->Name().toStdString();
    }
    // Taken after the sheet was opened, so the comparison below shows what the close alone adds.
    const QStringList before = filesIn(dir.filePath("data"));
    EXPECT_TRUE(closeMain());
    EXPECT_EQ(filesIn(dir.filePath("data")), before);
    EXPECT_TRUE(questions().isEmpty()) << questions().join('|').toStdString();
}

TEST_F(CloseSaveFixture, AChangedDmLayerIsWrittenOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(testsupport::writeFile(data("sheet.dm"), dmSheet()));
    // Taken before any window opens the sheet, so each round is compared with a folder that holds
    // nothing but the sheet.
    const QStringList sheetOnly = filesIn(dir.filePath("data"));
    // Cancel keeps the window open, No closes it without a file, Yes writes and closes. Yes has to
    // stay last: its shapefile remains in the folder and would break the comparison with sheetOnly
    // for a case after it.
    struct Case {
        platform::MsgButton answer;
        bool closes;
        bool written;
    } cases[] = {
        {platform::MsgButton::Cancel, false, false},
        {platform::MsgButton::No, true, false},
        {platform::MsgButton::Yes, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        reopenMain();
        messages->clear();
        const QList<TGIS_Layer*> layers = open(data("sheet.dm"));
        ASSERT_FALSE(layers.isEmpty());
        auto* changed = dynamic_cast<TGIS_LayerVector*>(layers.first());
        ASSERT_TRUE(changed);
        moveFirstShape(*changed);
        ASSERT_TRUE(changed->MustSave());
        // Copied before the close, because the layer is gone once the window has closed.
        const QString target = changed->Path();
        messages->answer(c.answer);
        EXPECT_EQ(closeMain(), c.closes);
        ASSERT_EQ(questions().size(), 1);
        EXPECT_TRUE(questions().first().contains(target)) << questions().first().toStdString();
        if (!c.written) {
            EXPECT_EQ(filesIn(dir.filePath("data")), sheetOnly);
            // Only a refused close leaves the layer alive, so the pointer is used in that case
            // alone.
            if (!c.closes)
                EXPECT_TRUE(changed->MustSave()) << "the edit stays for the user";
            continue;
        }
        // Only the changed layer, as a whole shapefile that says its encoding.
        QStringList added = filesIn(dir.filePath("data"));
        // What is left after this loop is what the close wrote.
        for (const QString& f : sheetOnly)
            added.removeOne(f);
        const QString base = QFileInfo(target).completeBaseName();
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
            EXPECT_TRUE(added.contains(base + QLatin1String(ext))) << added.join(',').toStdString();
        // A file with another base name would mean that a layer nobody edited was written too.
        for (const QString& f : added)
            EXPECT_TRUE(f.startsWith(base + u'.')) << f.toStdString();
        EXPECT_EQ(testsupport::readFile(sibling(target, ".cpg")), "CP932");
    }
}

TEST_F(CloseSaveFixture, ALayerThatCannotBeSavedStopsTheCloseAndKeepsItsEdit)
{
    const QString shp = data("parcels.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp));
    TGIS_LayerVector* layer = openVector(shp);
    ASSERT_TRUE(layer);
    // Caption and name are made to differ so that the report can be checked for both, in the form
    // 筆(parcels).
    layer->SetCaption(QStringLiteral("筆"));
    moveFirstShape(*layer);
    // Root writes into any folder: a folder that does not exist stands for one
    // that cannot be written.
    layer->SetPath(dir.filePath("gone/parcels.shp"));

    // No answer has been queued, so the question gets its default one, and that must be the answer
    // that keeps the window open.
    EXPECT_FALSE(closeMain());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(layer->MustSave());
    EXPECT_EQ(main->GIS->Get("parcels"), layer) << "the viewer keeps its layers";
    // Two boxes in this order: the report that names the layer and the reason, then the question
    // whether to close without saving.
    const QStringList texts = messages->texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("次のレイヤーを保存できなかったので終了しません"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("筆(parcels): "))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], kCloseWithoutSavingQuestion);

    // Once the folder is there the next close saves and ends.
    ASSERT_TRUE(QDir(dir.path()).mkpath("gone"));
    // The recorded texts are dropped so that the check after the second close sees only what that
    // close says. The path still points into the folder made just now, so the layer needs no
    // further change to be saved.
    messages->clear();
    EXPECT_TRUE(closeMain());
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("gone/parcels.shp")));
}

// The folder a layer lives in is there but may not be written (its modes say
// so): whatever the kind of layer, the close stops and names it.
TEST_F(CloseSaveFixture, ALayerInAFolderThatMayNotBeWrittenStopsTheClose)
{
    // The formats differ in how they save: a shapefile is several files, a GeoPackage a database,
    // GeoJSON a single text. The close must treat a refused write the same way for all three.
    const struct {
        const char* driver;
        const char* file;
    } kinds[] = {{"ESRI Shapefile", "roads.shp"}, {"GPKG", "roads.gpkg"}, {"GeoJSON", "roads.geojson"}};
    // Each kind is checked even when an earlier one stops at an assertion.
    auto check = [this](const char* driver, const char* name) {
        reopenMain();
        messages->clear();
        // A folder for each kind, such as "locked-roads.shp", keeps the files and the changed
        // modes of one round away from the next.
        const QString folder = dir.filePath(QStringLiteral("locked-") + QLatin1String(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + u'/' + QLatin1String(name);
        ASSERT_TRUE(fixtures::makeVector(driver, file));
        TGIS_LayerVector* layer = openVector(file);
        ASSERT_TRUE(layer);
        layer->SetCaption(QStringLiteral("道路"));
        moveFirstShape(*layer);
        ASSERT_TRUE(layer->MustSave());
        // The listing and the bytes are kept so that a failed save can be shown to leave neither a
        // stray file nor a changed original.
        const QStringList before = filesIn(folder);
        const QByteArray bytes = testsupport::readFile(file);
        // 0555 lets the folder be read and entered but gives nobody the right to create, rename or
        // remove a file in it.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        bool closed = true;
        {
            // Root is not held back by file modes, so the guard has to be active or the save would
            // simply succeed. Its block covers the close alone and ends before the modes are put
            // back.
            const ObeyFileModes obey;
            ASSERT_TRUE(obey.active());
            closed = closeMain();
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // An assertion, not an expectation: the checks below use the layer, which exists only
        // while the window is open.
        ASSERT_FALSE(closed) << "a closed window has let its layers go";
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(layer->MustSave()) << "the edit is kept";
        const QStringList texts = messages->texts();
        ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("次のレイヤーを保存できなかったので終了しません"))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("道路(") + layer->Name() + QStringLiteral("): ")))
            << texts[0].toStdString();
        EXPECT_EQ(texts[1], kCloseWithoutSavingQuestion);
        // Checked once the folder can be written again; the failed save must have added and
        // removed nothing.
        EXPECT_EQ(filesIn(folder), before);
        EXPECT_EQ(testsupport::readFile(file), bytes);

        // Writable again: the next close saves the edit and ends.
        messages->clear();
        EXPECT_TRUE(closeMain()) << messages->texts().join('|').toStdString();
        EXPECT_TRUE(namesInFile(file).contains(QStringLiteral("変更"))) << namesInFile(file).join(',').toStdString();
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.driver);
        check(k.driver, k.file);
    }
}

TEST_F(CloseSaveFixture, TheUserMayEndWithoutTheLayerThatCouldNotBeSaved)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", data("a.shp")));
    TGIS_LayerVector* layer = openVector(data("a.shp"));
    ASSERT_TRUE(layer);
    moveFirstShape(*layer);
    layer->SetPath(dir.filePath("gone/a.shp"));
    // The answers are used in the order the boxes come: Ok for the report, Yes for the question
    // about closing without saving. The layer is not looked at afterwards, as it went with the
    // window.
    messages->answer(platform::MsgButton::Ok);
    messages->answer(platform::MsgButton::Yes);
    EXPECT_TRUE(closeMain());
    EXPECT_FALSE(main->isVisible());
}

// Changes that no save at close can keep: a tool's result held only in memory
// (with one of its shapes deleted) and an edited read-only layer. Each is named
// before the close lets it go, and the default keeps the program open.
TEST_F(CloseSaveFixture, ChangesNoSaveCanKeepAreNamedBeforeTheCloseLetsThemGo)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", data("fixed.shp")));
    struct Case {
        const char* what;
        // A function and not a ready layer, because the layer must be made in the window that
        // reopenMain builds for each case.
        std::function<TGIS_LayerVector*()> make;
        const char* reason;
    } cases[] = {
        {"a dissolve's result",
         [&]() -> TGIS_LayerVector* {
             TGIS_LayerVector* layer = addResult(QStringLiteral("RESULT"), {QStringLiteral("a"), QStringLiteral("b")});
             // The mark is cleared first so that deleting the shape is what sets it again. The
             // test thereby shows that a deletion alone counts as a change worth naming.
             layer->SetMustSave(false); // as the tool leaves it
             EXPECT_TRUE(layer->DeleteShape(layer->GetLastUid()));
             return layer;
         },
         "保存先のファイルがありません"},
        {"an edited read-only shapefile",
         [&]() -> TGIS_LayerVector* {
             TGIS_LayerVector* layer = openVector(data("fixed.shp"));
             if (!layer)
                 return nullptr;
             // The edit comes first, while the layer still takes one; only then is it made
             // read-only. That gives a layer with a change and no permitted way to save it.
             moveFirstShape(*layer);
             layer->SetReadOnly(true);
             return layer;
         },
         "読み取り専用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reopenMain();
        messages->clear();
        TGIS_LayerVector* layer = c.make();
        ASSERT_TRUE(layer);
        ASSERT_TRUE(layer->MustSave());
        // Kept as a copy: the name is needed to look the layer up after the close was tried.
        const QString name = layer->Name();

        // From the menu, as from the window's close box.
        main->show();
        QAction* quit = main->findChild<QAction*>(QStringLiteral("menuItemQuit"));
        ASSERT_TRUE(quit);
        // The menu command must go through the same question as the close box. The events are
        // processed afterwards so that anything the command put in the queue has run before the
        // window is checked.
        quit->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(main->isVisible()) << "the default answer keeps the program open";
        ASSERT_EQ(questions().size(), 1) << messages->texts().join('|').toStdString();
        // The expected text is built by the program's own function, so rewording the question does
        // not break the test. The next check makes sure that the name and the reason are really in
        // it.
        EXPECT_EQ(questions().first(), CloseDiscardQuestion({layer}));
        EXPECT_TRUE(questions().first().contains(name + QStringLiteral(": ") + QString::fromUtf8(c.reason)))
            << questions().first().toStdString();
        EXPECT_EQ(main->GIS->Get(name), layer);
        EXPECT_TRUE(layer->MustSave());

        // The same layer again, now with Yes. There is one question as before, and then the window
        // goes, so the layer pointer is not used after it.
        messages->clear();
        messages->answer(platform::MsgButton::Yes);
        EXPECT_TRUE(closeMain());
        EXPECT_EQ(questions().size(), 1);
    }
}

// Nobody there to answer: every layer still unsaved is kept in a GeoPackage
// that another program reads, whatever kept it from being saved.
TEST_F(CloseSaveFixture, UnsavedLayersAreKeptInRecoveryFilesOtherProgramsRead)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", data("roads.shp")));
    TGIS_LayerVector* failed = openVector(data("roads.shp"));
    ASSERT_TRUE(failed);
    moveFirstShape(*failed);
    failed->SetPath(dir.filePath("gone/roads.shp"));
    // Sets the stage: this layer has a path, but its save has already failed. The second layer has
    // no path at all, and both must end up in the recovery folder.
    ASSERT_FALSE(failed->SaveAll());

    // The slash in the name cannot stand in a file name; the recovery file is expected as
    // 結果_1.gpkg.
    addResult(QStringLiteral("結果/1"), {QStringLiteral("残す")});

    // Neither "recovery" nor "now" exists yet, so the call has to make both levels itself.
    const QString folder = dir.filePath("recovery/now");
    const QStringList written = KeepUnsavedLayersForRecovery(*main->GIS, folder);
    ASSERT_EQ(written.size(), 2) << written.join(',').toStdString();
    // The folder is listed as well as the returned names counted: a journal or temporary file left
    // beside the two packages would show here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), (QStringList{QStringLiteral("roads.gpkg"), QStringLiteral("結果_1.gpkg")}));
    EXPECT_TRUE(namesInFile(folder + "/roads.gpkg").contains(QStringLiteral("変更")))
        << namesInFile(folder + "/roads.gpkg").join(',').toStdString();
    EXPECT_EQ(namesInFile(folder + QStringLiteral("/結果_1.gpkg")), QStringList{QStringLiteral("残す")});
    EXPECT_TRUE(messages->texts().isEmpty()) << "the log says it, no box";
}

// ---------------------------------------------------------------- projects

// A project saved after a DM sheet was opened names the sheet's shapefiles
// beside it: they are written with the project, so reopening it shows every
// layer, with its look, at the saved extent.
TEST_F(CloseSaveFixture, AProjectSavedAfterOpeningADmSheetOpensAgainWhole)
{
    ASSERT_TRUE(testsupport::writeFile(data("town.dm"), dmtown::TownSheet(1000).bytes()));
    const QList<TGIS_Layer*> layers = open(data("town.dm"));
    ASSERT_GE(layers.size(), 3);
    // The line colour of each layer as the sheet's reader chose it, by layer name. The width is
    // set by the test, so both a look that was given and one that was changed are followed through
    // the project.
    QMap<QString, QString> looks;
    QStringList names;
    for (TGIS_Layer* l : layers) {
        auto* v = dynamic_cast<TGIS_LayerVector*>(l);
        ASSERT_TRUE(v);
        ASSERT_TRUE(IsReadFileLayer(*v));
        ASSERT_FALSE(QFileInfo::exists(v->Path())) << v->Path().toStdString();
        v->Params().SetAsText(QStringLiteral("Line.Width"), QStringLiteral("SIZE:3pt"));
        names << v->Name();
        looks.insert(v->Name(), v->Params().GetAsText(QStringLiteral("Line.Color")));
    }
    // One layer edited and saved by hand before: it is not written again.
    auto* first = static_cast<TGIS_LayerVector*>(layers.first());
    moveFirstShape(*first);
    ASSERT_TRUE(first->SaveAll());
    // The bytes after the save by hand. The save of the project must leave this file exactly so,
    // while it writes the layers that have no file yet.
    const QByteArray savedByHand = testsupport::readFile(first->Path());
    const TGIS_Extent shown(-50, -30, 150, 170);
    main->GIS->SetVisibleExtent(shown);
    // Read back from the viewer instead of using shown, because the viewer may fit the extent
    // asked for to the shape of its window. The project must bring back the extent that was really
    // in view.
    const TGIS_Extent saved = main->GIS->UnrotatedExtent();

    const QString project = data("town.ttkgp");
    // The chooser stands in for the file dialog and answers with the project's path. The previous
    // one is put back before the result is asserted, so that a failure cannot leave a function
    // behind that refers to this test's local variables.
    const TFileDialogChooser previous =
        SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{project}; });
    const bool ok = SaveProjectAsNewFile(*main->GIS);
    SetFileDialogChooser(previous);
    ASSERT_TRUE(ok) << messages->texts().join('|').toStdString();
    EXPECT_EQ(testsupport::readFile(first->Path()), savedByHand);
    for (TGIS_Layer* l : layers) {
        SCOPED_TRACE(l->Name().toStdString());
        // Another program opens what was written.
        fixtures::Dataset ds(GDALOpenEx(l->Path().toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
        EXPECT_TRUE(ds != nullptr);
        EXPECT_FALSE(static_cast<TGIS_LayerVector*>(l)->MustSave());
    }

    // The new window has no layers, so whatever is found below came from the project and the files
    // it names.
    reopenMain();
    messages->clear();
    QString why;
    ASSERT_TRUE(OpenProjectFile(*main->GIS, project, &why)) << why.toStdString();
    EXPECT_TRUE(messages->texts().isEmpty()) << messages->texts().join('|').toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto* back = dynamic_cast<TGIS_LayerVector*>(main->GIS->Get(name));
        ASSERT_TRUE(back);
        // A last uid above 0 shows that the layer came back with shapes, not only with its name
        // and look.
        EXPECT_GT(back->GetLastUid(), 0);
        EXPECT_EQ(back->Params().GetAsText(QStringLiteral("Line.Width")), QStringLiteral("SIZE:3pt"));
        EXPECT_EQ(back->Params().GetAsText(QStringLiteral("Line.Color")), looks.value(name));
    }
    const TGIS_Extent e = main->GIS->UnrotatedExtent();
    EXPECT_NEAR(e.XMin, saved.XMin, 1e-6);
    EXPECT_NEAR(e.YMin, saved.YMin, 1e-6);
    EXPECT_NEAR(e.XMax, saved.XMax, 1e-6);
    EXPECT_NEAR(e.YMax, saved.YMax, 1e-6);
}

// A sheet's shapefile that cannot be written: the user hears which and why,
// and the project is not saved unless the user says so.
TEST_F(CloseSaveFixture, AProjectWhoseSheetLayersCannotBeWrittenIsSavedOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(testsupport::writeFile(data("sheet.dm"), dmSheet()));
    const QList<TGIS_Layer*> layers = open(data("sheet.dm"));
    ASSERT_FALSE(layers.isEmpty());
    auto* v = static_cast<TGIS_LayerVector*>(layers.first());
    // The file name stays and only the folder changes, to one that does not exist, so the write of
    // this one layer fails.
    v->SetPath(dir.filePath("gone/") + QFileInfo(v->Path()).fileName());
    const QString project = data("p.ttkgp");

    // With no answer queued the question gets its default, and no project file may be left behind.
    EXPECT_FALSE(SaveProjectFile(*main->GIS, project));
    ASSERT_EQ(questions().size(), 1) << messages->texts().join('|').toStdString();
    EXPECT_TRUE(questions().first().contains(v->Name() + QStringLiteral(": "))) << questions().first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(project));

    // After Yes the project is written although the layer's shapefile still cannot be.
    messages->clear();
    messages->answer(platform::MsgButton::Yes);
    EXPECT_TRUE(SaveProjectFile(*main->GIS, project));
    EXPECT_TRUE(QFileInfo::exists(project));
}

// ---------------------------------------------------------------- the auto-terminate poll

TEST_F(CloseSaveFixture, TheAutoTerminatePollSavesTheEditsBeforeItEnds)
{
    ASSERT_TRUE(CreateAutoTerminateFile());
    const QString shp = data("roads.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp));
    TGIS_LayerVector* layer = openVector(shp);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->DeleteShape(1));

    bool ended = false;
    // The window's own actions, with two replaced: the wait returns at once and the exit only sets
    // a flag, as the real one would end the test program. The saving is left as the program does
    // it.
    AutoTerminatePollActions actions = main->AutoTerminateActions();
    actions.wait = [](int) {};
    actions.exitNow = [&] { ended = true; };
    EXPECT_TRUE(PollAutoTerminateFile(actions));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(layer->MustSave());
    // A separate layer object reads the file from the disk, so the count does not rest on what the
    // viewer's layer holds in memory.
    TGIS_LayerSHP back;
    back.SetPath(shp);
    ASSERT_TRUE(back.Open());
    qsizetype live = 0;
    for (TGIS_Shape* s : back.Loop()) {
        Q_UNUSED(s);
        ++live;
    }
    EXPECT_EQ(live, 2) << "the deleted shape stays deleted";
    EXPECT_TRUE(messages->texts().isEmpty()) << "nobody is there to answer";

    // A layer that cannot be saved keeps the program running with its edit.
    moveFirstShape(*layer);
    layer->SetPath(dir.filePath("gone/roads.shp"));
    ended = false;
    // The poll returns true here too, so its result does not say that the program ends. That is
    // told only by whether exitNow was called.
    EXPECT_TRUE(PollAutoTerminateFile(actions));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(layer->MustSave());
    EXPECT_TRUE(messages->texts().isEmpty());
    DeleteAutoTerminateFile();
}

TEST_F(CloseSaveFixture, TheAutoTerminatePollKeepsAResultNoSaveCanKeepInARecoveryFile)
{
    ASSERT_TRUE(CreateAutoTerminateFile());
    addResult(QStringLiteral("RESULT"), {QStringLiteral("結果")});

    bool ended = false;
    AutoTerminatePollActions actions = main->AutoTerminateActions();
    actions.wait = [](int) {};
    actions.exitNow = [&] { ended = true; };
    EXPECT_TRUE(PollAutoTerminateFile(actions));
    // Removed before the checks, so that a failing assertion does not leave the file behind.
    DeleteAutoTerminateFile();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(messages->texts().isEmpty()) << "nobody is there to answer";
    QStringList kept;
    // The recovery folder is chosen by the program, so the whole program folder is searched. One
    // hit is expected, and its path must run through "recovery".
    QDirIterator it(dir.path(), {QStringLiteral("RESULT.gpkg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        kept << it.next();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first().contains(QStringLiteral("/recovery/"))) << kept.first().toStdString();
    EXPECT_EQ(namesInFile(kept.first()), QStringList{QStringLiteral("結果")});
}

// ---------------------------------------------------------------- clear all

TEST_F(CloseSaveFixture, ClearAllAsksBeforeUnsavedResultsGoAndEmptiesTheAttributePage)
{
    // A tool's result: in memory, nowhere to be saved.
    auto result = std::make_unique<TGIS_LayerVector>();
    result->SetName(QStringLiteral("結果"));
    result->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
    TGIS_Shape* s = result->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(1, 2));
    TGIS_LayerVector* layer = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(result)));
    // The attribute page now refers to a shape owned by the layer. When the layer is deleted the
    // page has to let go of it, or it would point to a shape that no longer exists.
    main->GIS_ControlAttributes->ShowShape(layer->GetShape(layer->GetLastUid()));
    ASSERT_TRUE(main->GIS_ControlAttributes->Shape());

    ClearAllDataCommand(); // the default answer keeps the data
    ASSERT_EQ(questions().size(), 1);
    EXPECT_EQ(questions().first(), ClearAllUnsavedQuestion({QStringLiteral("結果")}));
    EXPECT_EQ(main->GIS->Get(QStringLiteral("結果")), layer);

    // The same command with Yes: the layer leaves the viewer and the attribute page is empty.
    messages->answer(platform::MsgButton::Yes);
    ClearAllDataCommand();
    EXPECT_EQ(main->GIS->Get(QStringLiteral("結果")), nullptr);
    EXPECT_EQ(main->GIS_ControlAttributes->Shape(), nullptr);

    // Nothing unsaved: no question.
    messages->clear();
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", data("b.shp")));
    TGIS_LayerVector* b = openVector(data("b.shp"));
    ASSERT_TRUE(b);
    // This layer is changed as well, but it has a shapefile it can be saved to, so clearing asks
    // nothing.
    moveFirstShape(*b);
    ClearAllDataCommand();
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_TRUE(main->GIS->IsEmpty());
}

// ---------------------------------------------------------------- files a layer leaves

TEST_F(CloseSaveFixture, ANewLayerOpensAgainWithItsCaptionAndStyle)
{
    // Only the colour is set here. The width of 2pt checked at the end therefore comes from what a
    // new layer gets without being told.
    TNewLayerStyle style;
    style.SetShapeColor = 1;
    style.ShapeColorText = QStringLiteral("10:20:30");
    auto made = CreateSQLiteLayer(dir.filePath("data"), TGIS_Extent(0, 0, 100, 100), QStringLiteral("kawa"),
                                  TGIS_CSFactory::ByEPSG(6677)->WKT(), TGIS_DimensionType::XY, TGIS_ShapeType::Arc,
                                  QStringLiteral("河川"), style);
    ASSERT_TRUE(made);
    // Copied out before the layer is closed. Comparing with this value, and not with the text
    // "10:20:30", leaves the reading of that text out of the test.
    const auto color = made->Params().Line.Color.Value;
    // Closes the layer, so the window below reads caption and style from the files and not from
    // this object.
    made.reset();

    TGIS_LayerVector* back = openVector(data("kawa.ttkls"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Caption(), QStringLiteral("河川"));
    EXPECT_EQ(back->Params().Line.Color.Value, color);
    EXPECT_EQ(back->Params().GetAsText(QStringLiteral("Line.Width")), QStringLiteral("SIZE:2pt"));
}

TEST_F(CloseSaveFixture, EveryShapefileThatIsWrittenSaysItsSystemAndItsEncoding)
{
    GisRegisterStorage();
    const QString source = data("source.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", source, false, "ENCODING="));
    TGIS_LayerVector* layer = openVector(source);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(layer->CS());

    // A layer as the exchange readers make it: in memory, with the system of its sheet.
    auto readFileLayer = [&] {
        // Every call builds a new layer, because one of the paths below gives its layer away to
        // the viewer. The fields are brought over first and the shapes after them.
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(QStringLiteral("dm"));
        l->SetCS(layer->CS());
        l->ImportStructure(*layer);
        layer->ExportLayer(*l);
        return l;
    };
    // Each path writes a shapefile to the target by another route through the program and tells
    // whether it succeeded. The checks after the write are the same for all, so a new route only
    // needs a new row.
    struct WritePath {
        const char* name;
        std::function<bool(const QString& target)> write;
    };
    const WritePath paths[] = {
        {"このレイヤーを別名シェープファイルで保存する",
         [&](const QString& t) { return SaveLayerAsShape(*layer, t, QString()); }},
        {"a read-file layer saved at close",
         [&](const QString& t) {
             auto l = readFileLayer();
             l->SetPath(t);
             TGIS_LayerVector* added = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(l)));
             added->SetMustSave(true);
             // The filter admits only the layer just added, so the source layer in the same viewer
             // is not touched. The call returns the layers that failed: an empty list means
             // success.
             const bool ok = SaveChangedLayersReporting(*main->GIS, [&](const TGIS_LayerVector& v) {
                                 return &v == added;
                             }).isEmpty();
             // Taken out again so that the viewer is as before for the paths that follow.
             main->GIS->Delete(added);
             return ok;
         }},
        {"an edited shapefile saved in place",
         [&](const QString& t) {
             // A copy is written first and then edited, so that the second save goes over a
             // shapefile that is already there and the source stays unchanged.
             if (!SaveLayerAsShape(*layer, t, QString()))
                 return false;
             TGIS_LayerSHP shp;
             shp.SetPath(t);
             if (!shp.Open())
                 return false;
             moveFirstShape(shp);
             return shp.MustSave() && shp.SaveAll();
         }},
        {"a copy written by the storage (exports, merges, renumbering)",
         [&](const QString& t) {
             TGIS_IssueList issues;
             return GisWriteLayer(*readFileLayer(), t, issues);
         }},
    };
    int n = 0;
    for (const WritePath& p : paths) {
        SCOPED_TRACE(p.name);
        // The targets are out1.shp, out2.shp and so on, so no path can pass on a .cpg or .prj that
        // an earlier one left.
        const QString target = data(QStringLiteral("out%1.shp").arg(++n));
        ASSERT_TRUE(p.write(target));
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(testsupport::readFile(sibling(target, ".cpg")), "CP932");
        const QByteArray prj = testsupport::readFile(sibling(target, ".prj"));
        EXPECT_TRUE(prj.contains("JGD")) << prj.constData();
        const QByteArray dbf = testsupport::readFile(sibling(target, ".dbf"));
        // The fixed part of a dBASE header is 32 bytes long; the check makes sure that byte 29,
        // the language driver, is there to be read.
        ASSERT_GT(dbf.size(), 32);
        EXPECT_EQ(quint8(dbf[29]), 0x13);
    }
    // Code page 932 gives the byte found in the files above. UTF-8, code page 65001, has no
    // language driver of its own and gives 0, which leaves the .cpg to name the encoding.
    EXPECT_EQ(GisDbfLanguageDriver(932), 0x13);
    EXPECT_EQ(GisDbfLanguageDriver(65001), 0);
}

} // namespace
