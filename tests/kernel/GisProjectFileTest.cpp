// Project files written from a map and read into one, with no window: the
// document (layers, their order and switches, groups, system) and the view
// part the map hands back, with data files made here.
#include "StorageTestSupport.h"
#include "support/ObeyFileModes.h"
#include "support/TestSupport.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisProjectFile.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void writeShapefile(const QString& path, double x)
{
    TGIS_LayerVector l;
    storagetest::SampleSpec sample;
    sample.x0 = x;
    storagetest::fillSample(l, sample);
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(l, path, issues)) << GisIssueErrorText(issues).toStdString();
}

// data/roads.shp, data/wells.shp and data/store.sqlite (layer "rivers") under the folder.
void writeData(const QString& folder)
{
    GisRegisterStorage();
    QDir(folder).mkpath(QStringLiteral("data"));
    ASSERT_NO_FATAL_FAILURE(writeShapefile(folder + QStringLiteral("/data/roads.shp"), 0));
    ASSERT_NO_FATAL_FAILURE(writeShapefile(folder + QStringLiteral("/data/wells.shp"), 2000));
    TGIS_LayerSqlSqlite rivers;
    rivers.SetName(QStringLiteral("rivers"));
    rivers.SetPath(folder + QStringLiteral("/data/store.sqlite"));
    rivers.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("rivers"));
    storagetest::fillSample(rivers, storagetest::SampleSpec());
    ASSERT_TRUE(rivers.SaveAll()) << rivers.LastError().toStdString();
}

std::unique_ptr<TGIS_LayerVector> openLayer(const QString& name, const QString& path,
                                            const QString& sublayer = QString())
{
    auto l = GisCreateLayer(name, path);
    if (!l)
        return nullptr;
    if (!sublayer.isEmpty())
        static_cast<TGIS_LayerVectorStored*>(l.get())->SetSQLParameter(QStringLiteral("LAYER"), sublayer);
    return l->Open() ? std::move(l) : nullptr;
}

// Builds the map every round trip starts from: three stored layers with their
// switches and styles, one held only in memory, a system of the map's own and
// legend groups.
void buildMap(TGIS_Map& map, const QString& folder)
{
    auto roads = openLayer(QStringLiteral("roads"), folder + QStringLiteral("/data/roads.shp"));
    auto rivers = openLayer(QStringLiteral("rivers"), folder + QStringLiteral("/data/store.sqlite"), QStringLiteral("rivers"));
    auto wells = openLayer(QStringLiteral("wells"), folder + QStringLiteral("/data/wells.shp"));
    ASSERT_TRUE(roads && rivers && wells);
    roads->SetCaption(QStringLiteral("道路"));
    roads->SetTransparency(70);
    roads->SetBasemap(true);
    roads->SetReadOnly(true);
    rivers->SetActive(false);
    rivers->SetHideFromLegend(true);
    static_cast<TGIS_LayerVectorStored*>(rivers.get())
        ->SetSQLParameter(QStringLiteral("ENGINEOPTIONS"), QStringLiteral("cache=on; mode = 2"));
    rivers->ParamsList().Current().Area.Color = GisColorFromRGB(0, 0, 255);
    rivers->ParamsList().Add().Caption = QStringLiteral("二番目");
    rivers->ParamsList().SetSelected(1);
    wells->SetCachedPaint(true);
    wells->SetCodePage(932);
    TGIS_Layer* r = map.Add(std::move(roads));
    map.Add(std::move(rivers));
    map.Add(std::move(wells));
    auto work = std::make_unique<TGIS_LayerVector>();
    work->SetName(QStringLiteral("work"));
    map.Add(std::move(work));
    r->SetZOrder(0); // roads on top
    map.SetCS(TGIS_CSFactory::ByEPSG(3857));
    map.Hierarchy().ParseHierarchy({QStringLiteral("水系=水\\川=rivers"), QStringLiteral("道=roads=roads;wells")}, false);
    map.Hierarchy().FindGroup(QStringLiteral("roads"))->SetActive(false);
    map.Hierarchy().FindGroup(QStringLiteral("水"))->SetCollapsed(true);
}

// What a project keeps of a map, one line per layer and group, in order.
QStringList document(const TGIS_Map& map)
{
    QStringList out;
    out << QStringLiteral("cs %1").arg(map.CS() ? map.CS()->EPSG() : 0);
    for (TGIS_Layer* l : map.Items()) {
        auto* v = dynamic_cast<TGIS_LayerVector*>(l);
        auto* st = dynamic_cast<TGIS_LayerVectorStored*>(l);
        QStringList sections;
        if (v)
            for (int n = 0; n < v->ParamsList().Count(); ++n)
                sections << v->ParamsList().Items(n).Caption + u'/' + v->ParamsList().Items(n).GetAsText(QStringLiteral("Area.Color"));
        out << QStringLiteral("layer %1 %2 caption=%3 path=%4 active=%5 transparency=%6 basemap=%7 hidden=%8 cached=%9")
                   .arg(l->Name(), l->ClassName(), l->Caption(), QDir::cleanPath(l->Path()))
                   .arg(l->Active())
                   .arg(l->Transparency())
                   .arg(l->IsBasemap())
                   .arg(l->HideFromLegend())
                   .arg(l->CachedPaint()) +
                   QStringLiteral(" codepage=%1 cs=%2 readonly=%3 sections=%4 selected=%5 sql=%6")
                       .arg(l->CodePage())
                       .arg(l->CS() ? l->CS()->EPSG() : 0)
                       .arg(v && v->IsReadOnly())
                       .arg(sections.join(u';'))
                       .arg(v ? v->ParamsList().Selected() : -1)
                       .arg(st ? st->SQLParameter(QStringLiteral("LAYER")) + u'|' +
                                     st->SQLParameter(QStringLiteral("ENGINEOPTIONS"))
                               : QString());
    }
    const TGIS_HierarchyManager& h = map.Hierarchy();
    for (int g = 0; g < h.GroupCount(); ++g) {
        const TGIS_HierarchyGroup* grp = h.Group(g);
        out << QStringLiteral("group %1 caption=%2 active=%3 collapsed=%4 layers=%5")
                   .arg(grp->Path(), grp->Caption())
                   .arg(grp->Active())
                   .arg(grp->Collapsed())
                   .arg(grp->Layers().join(u';'));
    }
    return out;
}

// What a project written from the map keeps of it: all but the layer held
// only in memory.
QStringList savedDocument(const TGIS_Map& map)
{
    QStringList out = document(map);
    out.removeIf([](const QString& line) { return line.startsWith(QLatin1String("layer work ")); });
    return out;
}

QString viewText(const TGIS_ProjectView& v)
{
    auto opt = [](const auto& o) { return o ? QString::number(double(*o), 'g', 17) : QStringLiteral("-"); };
    const QString extent = v.Extent ? QStringLiteral("%1,%2,%3,%4")
                                          .arg(v.Extent->XMin, 0, 'g', 17)
                                          .arg(v.Extent->YMin, 0, 'g', 17)
                                          .arg(v.Extent->XMax, 0, 'g', 17)
                                          .arg(v.Extent->YMax, 0, 'g', 17)
                                    : QStringLiteral("-");
    return QStringList{opt(v.Color),          opt(v.Rotation),
                       opt(v.SelectionColor), opt(v.SelectionWidth),
                       opt(v.SelectionTransparency), opt(v.SelectionOutlineOnly),
                       extent}
        .join(u' ');
}

TGIS_ProjectView wholeLook()
{
    TGIS_ProjectView v;
    v.Color = GisColorFromRGB(10, 20, 30);
    v.Rotation = 0.5;
    v.SelectionColor = GisColorFromRGB(0, 200, 0);
    v.SelectionWidth = 3.5;
    v.SelectionTransparency = 40;
    v.SelectionOutlineOnly = true;
    v.Extent = TGIS_Extent(-5.25, -5, 65, 65.125);
    return v;
}

} // namespace

TEST(GisProjectFile, AMapWrittenAndReadBackIntoAnotherKeepsItsDocumentAndView)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    const struct {
        const char* name;
        TGIS_ProjectView view;
    } cases[] = {
        {"whole look", wholeLook()},
        {"no view (a map saved alone)", TGIS_ProjectView()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = tmp.filePath(QStringLiteral("map.ttkgp"));
        TGIS_Map source;
        ASSERT_NO_FATAL_FAILURE(buildMap(source, tmp.path()));
        QString error;
        ASSERT_TRUE(GisWriteProject(source, project, c.view, true, &error)) << error.toStdString();
        EXPECT_EQ(source.ProjectFile(), project);

        TGIS_Map back;
        QSignalSpy opened(&back, &TGIS_Map::ProjectOpen);
        TGIS_ProjectView view = wholeLook(); // what a reused struct held drops
        ASSERT_TRUE(back.Open(project, GisMapFileReader(back, &view), &error)) << error.toStdString();
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(back.ProjectFile(), project);
        EXPECT_EQ(document(back), savedDocument(source));
        EXPECT_EQ(back.Layer(back.LayerCount() - 1)->Name(), QStringLiteral("roads")) << "the order is the map's";
        EXPECT_EQ(viewText(view), viewText(c.view));
    }
}

// CP932 is kept while it can hold every text; a name, caption or path it
// cannot hold makes the project UTF-8 with its mark, so that nothing comes
// back as "?" and every layer opens again.
TEST(GisProjectFile, TextsThatCp932CannotHoldMakeTheProjectUtf8)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    const QString odd = QStringLiteral("Müller_𠮷");
    ASSERT_TRUE(QDir(tmp.path()).rename(QStringLiteral("data"), odd));
    TGIS_Map source;
    auto roads = openLayer(QStringLiteral("roads"), tmp.filePath(odd + QStringLiteral("/roads.shp")));
    ASSERT_TRUE(roads);
    roads->SetCaption(QStringLiteral("𠮷野川"));
    source.Add(std::move(roads));
    source.Hierarchy().ParseHierarchy({QStringLiteral("𠮷=roads")}, false);
    const QString project = tmp.filePath(QStringLiteral("p.ttkproject"));
    for (bool relative : {true, false}) {
        ASSERT_TRUE(GisWriteProject(source, project, TGIS_ProjectView(), relative, nullptr));
        EXPECT_TRUE(testsupport::readFile(project).startsWith("\xEF\xBB\xBF")) << "relative " << relative;
        TGIS_Map back;
        QString error;
        ASSERT_TRUE(GisReadProject(back, project, nullptr, &error)) << error.toStdString();
        EXPECT_EQ(document(back), document(source)) << "relative " << relative;
    }

    // A new project whose texts CP932 holds is written in CP932, without a
    // mark (a file already in UTF-8 stays so).
    TGIS_Map plain;
    auto wells = openLayer(QStringLiteral("wells"), tmp.filePath(odd + QStringLiteral("/wells.shp")));
    ASSERT_TRUE(wells);
    wells->SetPath(QStringLiteral("/データ/wells.shp"));
    plain.Add(std::move(wells));
    const QString other = tmp.filePath(QStringLiteral("plain.ttkproject"));
    ASSERT_TRUE(GisWriteProject(plain, other, TGIS_ProjectView(), false, nullptr));
    const QByteArray bytes = testsupport::readFile(other);
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains(platform::encodeCp932(QStringLiteral("/データ/wells.shp"))));
}

TEST(GisProjectFile, AMapOpensAloneWhatItCanAndNamesWhatItCannot)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    const QString project = tmp.filePath(QStringLiteral("p.ttkproject"));
    {
        TGIS_Map source;
        ASSERT_NO_FATAL_FAILURE(buildMap(source, tmp.path()));
        ASSERT_TRUE(GisWriteProject(source, project, wholeLook(), true, nullptr));
    }
    ASSERT_TRUE(QFile::remove(tmp.filePath(QStringLiteral("data/wells.shp"))));

    // A layer that does not open is named; the others, the groups and the view stay.
    TGIS_Map map;
    TGIS_ProjectView view;
    QString error;
    EXPECT_FALSE(GisReadProject(map, project, &view, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("wells"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("roads"))) << error.toStdString();
    QStringList names;
    for (TGIS_Layer* l : map.Items())
        names << l->Name();
    EXPECT_EQ(names, QStringList({"rivers", "roads"}));
    EXPECT_NE(map.Hierarchy().FindGroup(QStringLiteral("川")), nullptr);
    EXPECT_EQ(map.ProjectFile(), project);
    EXPECT_EQ(viewText(view), viewText(wholeLook()));

    // A file that is no project of ours changes nothing.
    QFile junk(tmp.filePath(QStringLiteral("junk.ttkgp")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("[Other]\r\nx=1\r\n");
    junk.close();
    TGIS_Map other;
    view = wholeLook();
    EXPECT_FALSE(other.Open(junk.fileName(), GisMapFileReader(other, &view), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_TRUE(other.ProjectFile().isEmpty());
    EXPECT_EQ(viewText(view), viewText(TGIS_ProjectView()));

    // A project that is not there says so, rather than that it is no project.
    const QString gone = tmp.filePath(QStringLiteral("gone.ttkproject"));
    EXPECT_FALSE(other.Open(gone, GisMapFileReader(other), &error));
    EXPECT_EQ(error, QStringLiteral("プロジェクトファイルが見つかりません: ") + gone);

    // Any other file opens as one layer named after it.
    ASSERT_TRUE(other.Open(tmp.filePath(QStringLiteral("data/roads.shp")), GisMapFileReader(other), &error))
        << error.toStdString();
    ASSERT_EQ(other.LayerCount(), 1);
    EXPECT_EQ(other.Layer(0)->Name(), QStringLiteral("roads"));
    EXPECT_FALSE(other.Open(tmp.filePath(QStringLiteral("data/wells.shp")), GisMapFileReader(other), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(other.IsEmpty());
}

// A save over another file replaces it whole but for its leading comments:
// what else stood before the first section would still be the file's start
// (an XML project's text makes the file read as that project again).
TEST(GisProjectFile, ASaveOverAnotherFileKeepsOnlyItsLeadingComments)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    const struct {
        const char* name;
        QByteArray old;
        QByteArray head; // what the new file starts with
    } cases[] = {
        {"an XML project",
         "<?xml version=\"1.0\"?>\r\n<TatukGIS>\r\n<Layers>\r\n<Layer Name=\"wells\" Path=\"data\\wells.shp\">\r\n"
         "</Layer>\r\n</Layers>\r\n</TatukGIS>\r\n",
         "[TTKProject]"},
        {"text before the first section", "notes\r\n[TTKProject]\r\nLayers=0\r\n", "[TTKProject]"},
        {"a project with leading comments", "; made by hand\r\n\r\n[TTKProject]\r\nLayers=0\r\n",
         "; made by hand\r\n\r\n[TTKProject]"},
        {"a UTF-8 project with leading comments", "\xEF\xBB\xBF; made by hand\r\n[TTKProject]\r\nLayers=0\r\n",
         "\xEF\xBB\xBF; made by hand\r\n[TTKProject]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = tmp.filePath(QStringLiteral("old.ttkgp"));
        ASSERT_TRUE(testsupport::writeFile(project, c.old));
        TGIS_Map source;
        ASSERT_NO_FATAL_FAILURE(buildMap(source, tmp.path()));
        QString error;
        ASSERT_TRUE(GisWriteProject(source, project, wholeLook(), true, &error)) << error.toStdString();
        const QByteArray written = testsupport::readFile(project);
        EXPECT_TRUE(written.startsWith(c.head)) << written.left(80).toStdString();

        TGIS_Map back;
        TGIS_ProjectView view;
        EXPECT_TRUE(GisReadProject(back, project, &view, &error)) << error.toStdString();
        EXPECT_EQ(document(back), savedDocument(source));
        EXPECT_EQ(viewText(view), viewText(wholeLook()));
    }
}

// A folder that may not be written: the save says so with the project's
// path, leaves the project there (or no file) as it was and no copy beside
// it, and the map keeps the project file it had.
TEST(GisProjectFile, ASaveIntoAFolderThatMayNotBeWrittenChangesNothing)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    const QString folder = tmp.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString old = folder + QStringLiteral("/old.ttkgp");
    {
        TGIS_Map first;
        ASSERT_TRUE(GisWriteProject(first, old, TGIS_ProjectView(), true, nullptr));
    }
    const QByteArray oldBytes = testsupport::readFile(old);
    ASSERT_FALSE(oldBytes.isEmpty());
    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QStringList before = files();
    for (const QString& path : {old, folder + QStringLiteral("/new.ttkgp")}) {
        SCOPED_TRACE(path.toStdString());
        TGIS_Map map;
        ASSERT_NO_FATAL_FAILURE(buildMap(map, tmp.path()));
        map.SetProjectFile(QStringLiteral("/elsewhere/was.ttkgp"));
        QString error;
        bool written = true;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        {
            const testsupport::ObeyFileModes obey;
            ASSERT_TRUE(obey.active());
            written = GisWriteProject(map, path, wholeLook(), true, &error);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_FALSE(written);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(map.ProjectFile(), QStringLiteral("/elsewhere/was.ttkgp"));
        EXPECT_EQ(files(), before);
        EXPECT_EQ(testsupport::readFile(old), oldBytes);
    }
}
