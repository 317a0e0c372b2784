// Copying T_main columns by _CODE into a native SQLite layer that has unsaved
// edits: values, template, duplicates and missing codes, a field in other case,
// the right check, and what GDAL reads back from the saved file.
#include "data/stores/MatchingFieldCopy.h"

#include "data/users/UserDbFixture.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/widgets/TCheckListBox.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test starts from a store already saved on disk with three points, A1, B2 and C3, and a
// separate attribute database whose T_main has two rows for A1, one for B2 and none for C3. The
// layer under test is reopened from the store, so it begins without unsaved edits and MustSave()
// tells what a test or a copy did to it.
class MatchingCopy : public testing::Test {
protected:
    // Declared before the layer: members are destroyed in reverse order, so the layer is gone
    // before the folder holding its files is removed.
    QTemporaryDir dir;
    QString store;
    QString definition;
    QString attributes;
    std::unique_ptr<TGIS_LayerSqlSqlite> layer;

    void SetUp() override
    {
        store = dir.filePath(QStringLiteral("store.sqlite"));
        definition = dir.filePath(QStringLiteral("parcels.ttkls"));
        // Sqlite= is a relative name, found in the folder of the definition; it has to stay the
        // same file as the store member, which the tests read directly.
        ASSERT_TRUE(TGIS_LayerDefinition::FromText(
                        QStringLiteral("\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nENGINEOPTIONS=16\r\nLayer=parcels\r\n"
                                       "Sqlite=store.sqlite\r\nStorage=Native\r\n"))
                        .Save(definition));
        {
            // A separate layer in its own scope writes the rows and is destroyed before the layer
            // under test opens the same file. KUBUN and NUM stay unset, so whatever a test finds
            // in them came from a copy.
            TGIS_LayerSqlSqlite l;
            l.SetPath(definition);
            l.SetName(QStringLiteral("parcels"));
            l.SetDefaultShapeType(TGIS_ShapeType::Point);
            l.AddField(QStringLiteral("_CODE"), TGIS_FieldType::String, 20);
            l.AddField(QStringLiteral("KUBUN"), TGIS_FieldType::String, 40);
            l.AddField(QStringLiteral("NUM"), TGIS_FieldType::Number, 10);
            l.AddField(QStringLiteral("NOTE"), TGIS_FieldType::String, 40);
            int x = 0;
            for (const char* code : {"A1", "B2", "C3"}) {
                TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
                s->AddPart();
                s->AddPoint(TGIS_Point(x++, 0));
                s->SetField(QStringLiteral("_CODE"), QString::fromLatin1(code));
                s->SetField(QStringLiteral("NOTE"), QStringLiteral("saved"));
            }
            ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        }
        layer = std::make_unique<TGIS_LayerSqlSqlite>();
        layer->SetPath(definition);
        layer->SetName(QStringLiteral("parcels"));
        ASSERT_TRUE(layer->Open()) << layer->LastError().toStdString();

        attributes = dir.filePath(QStringLiteral("attr.SQLite"));
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(attributes, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // Each row covers a case: kubun differs from the layer's KUBUN in case alone, 用途 does not
        // exist in the layer, the second A1 row (畑, 6) is a duplicate that must lose to the first
        // (宅地, 5), and the NULL of B2 tests a matched row without a value.
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE T_main (_CODE TEXT, kubun TEXT, 用途 TEXT, num INTEGER);"
                                           "INSERT INTO T_main VALUES ('A1', '宅地', '住宅', 5);"
                                           "INSERT INTO T_main VALUES ('A1', '畑', '農業', 6);"
                                           "INSERT INTO T_main VALUES ('B2', '山林', NULL, 7);")));
    }

    // Uids follow the order of creation in SetUp: 1 is A1, 2 is B2, 3 is C3.
    TGIS_Shape* shape(int uid) { return layer->GetShape(uid); }
};

} // namespace

TEST_F(MatchingCopy, CopiesByCodeThroughTheTemplateAndKeepsUnsavedEdits)
{
    // C3 has no row in T_main, so the copy sets nothing on this shape; its edit must still survive
    // and reach the file with the copy's save.
    shape(3)->SetField(QStringLiteral("NOTE"), QStringLiteral("edited"));
    ASSERT_TRUE(layer->MustSave());

    // _CODE among other fields is passed over without an error: the layer's own code stays A1 and
    // does not become 区分:A1. Alone it is refused, as the next test shows.
    const TMatchingCopyResult r = MatchingFieldCopy(*layer, attributes, QStringLiteral("区分:*FIELD*"),
                                                    {QStringLiteral("kubun"), QStringLiteral("用途"), QStringLiteral("_CODE")});
    ASSERT_EQ(r.code, 0) << r.message.toStdString();
    // A1 and B2 make 2: neither the duplicate A1 row nor the unmatched C3 is counted.
    EXPECT_EQ(r.matched, 2);
    // The copy saves the layer itself, the earlier edit of C3 included.
    EXPECT_FALSE(layer->MustSave());
    // The existing KUBUN takes the values (no second column); 用途 is new.
    EXPECT_EQ(layer->FieldNames().filter(QStringLiteral("kubun"), Qt::CaseInsensitive).size(), 1);
    // *FIELD* is replaced by the value of the first A1 row, 宅地.
    EXPECT_EQ(shape(1)->GetFieldAsText(QStringLiteral("KUBUN")), QStringLiteral("区分:宅地"));
    EXPECT_EQ(shape(1)->GetFieldAsText(QStringLiteral("用途")), QStringLiteral("区分:住宅"));
    // NULL counts as empty text, so a matched shape gets the template's prefix alone, while C3
    // below, without a row, gets nothing at all.
    EXPECT_EQ(shape(2)->GetFieldAsText(QStringLiteral("用途")), QStringLiteral("区分:"));
    EXPECT_EQ(shape(3)->GetFieldAsText(QStringLiteral("KUBUN")), QString());
    EXPECT_EQ(shape(3)->GetFieldAsText(QStringLiteral("NOTE")), QStringLiteral("edited"));
    EXPECT_EQ(shape(1)->GetFieldAsText(QStringLiteral("_CODE")), QStringLiteral("A1"));

    // Empty template: the value itself, also into a number field.
    ASSERT_EQ(MatchingFieldCopy(*layer, attributes, QString(), {QStringLiteral("NUM")}).code, 0);
    EXPECT_EQ(shape(1)->GetField(QStringLiteral("NUM")).toInt(), 5);

    // Another program reads the saved values.
    QProcess ogrinfo;
    // The layer is still open here, so the output shows what has reached the disk and not what the
    // layer holds in memory.
    ogrinfo.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), store});
    ASSERT_TRUE(ogrinfo.waitForFinished(testsupport::kPatienceMs));
    const QString out = QString::fromUtf8(ogrinfo.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("区分:宅地"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("edited"))) << out.toStdString();

    TGIS_LayerSqlSqlite reread;
    reread.SetPath(definition);
    reread.SetName(QStringLiteral("parcels"));
    ASSERT_TRUE(reread.Open());
    EXPECT_EQ(reread.GetShape(2)->GetFieldAsText(QStringLiteral("KUBUN")), QStringLiteral("区分:山林"));
    EXPECT_EQ(reread.GetShape(3)->GetFieldAsText(QStringLiteral("NOTE")), QStringLiteral("edited"));
}

// Code -1 means that no field is left to copy, -2 that the copy could not be done. The bytes of
// the store are compared at the end, after all the refusals.
TEST_F(MatchingCopy, RefusalsChangeNothing)
{
    const QByteArray before = testsupport::readFile(store);
    platform::ScopedMessageFake fake;
    EXPECT_EQ(MatchingFieldCopy(*layer, attributes, QString(), {}).code, -1);
    // Once the matching column is taken out, the list is as empty as in the call before, hence the
    // same code.
    EXPECT_EQ(MatchingFieldCopy(*layer, attributes, QString(), {QStringLiteral("_CODE")}).code, -1);
    EXPECT_EQ(MatchingFieldCopy(*layer, attributes, QString(), {QStringLiteral("nosuch")}).code, -2);
    EXPECT_EQ(MatchingFieldCopy(*layer, dir.filePath(QStringLiteral("none.sqlite")), QString(),
                                {QStringLiteral("kubun")})
                  .code,
              -2);
    // SQLite can create a missing database on opening; a mistyped path must not leave an empty
    // file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));

    TGIS_LayerVector noCode;
    noCode.SetName(QStringLiteral("plain"));
    noCode.AddField(QStringLiteral("kubun"), TGIS_FieldType::String, 10);
    const TMatchingCopyResult r = MatchingFieldCopy(noCode, attributes, QString(), {QStringLiteral("kubun")});
    EXPECT_EQ(r.code, -2);
    EXPECT_TRUE(r.message.contains(QStringLiteral("_CODE")));

    authtest::UserDb users;
    users.create(false);
    // The rights of this user's group do not allow editing parcels, so a copy that is otherwise
    // valid is refused, with a message box besides the code.
    users.user("u", authtest::pbkdf2Text("p", "salt", 1000), "U", "g");
    users.group("g", "parcels", "other");
    BeginLoginSession(users.path);
    ASSERT_TRUE(TAuthUserLogin(users.path).login("u", "p").ok);
    // Drops earlier messages, so that the exact list compared below holds the refusal for missing
    // rights and nothing else.
    fake.clear();
    EXPECT_EQ(MatchingFieldCopy(*layer, attributes, QString(), {QStringLiteral("kubun")}).code, -2);
    // The login is shared state outside the fixture; it is ended before the checks so that it does
    // not carry over into later tests.
    ResetLoginSession();
    EXPECT_EQ(fake.texts(), QStringList{"このレイヤーの属性を編集する権限がありません"});

    // Still _CODE, KUBUN, NUM and NOTE: a refused copy adds no column, not even for nosuch.
    EXPECT_EQ(layer->FieldCount(), 4);
    EXPECT_FALSE(layer->MustSave());
    EXPECT_EQ(testsupport::readFile(store), before);
}

TEST_F(MatchingCopy, AFailedSaveKeepsTheFileAndTheCopiedValuesUnsaved)
{
    // Another program holds the store for writing: the copy cannot be saved.
    const QByteArray before = testsupport::readFile(store);
    platform::SqliteDatabase other;
    ASSERT_TRUE(other.open(store, platform::SqliteDatabase::OpenMode::ReadWrite));
    // EXCLUSIVE takes the lock at once, without a write, so the store's bytes stay comparable with
    // those read before.
    ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    const TMatchingCopyResult r = MatchingFieldCopy(*layer, attributes, QString(), {QStringLiteral("kubun")});
    EXPECT_EQ(r.code, -2);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("レイヤー保存に失敗"))) << r.message.toStdString();
    // A failed save does not undo the copy in memory: the layer keeps the values and stays marked
    // as unsaved, so the user can save again.
    EXPECT_TRUE(layer->MustSave());
    EXPECT_EQ(shape(1)->GetFieldAsText(QStringLiteral("KUBUN")), QStringLiteral("宅地"));
    EXPECT_EQ(testsupport::readFile(store), before);

    // Once the other program lets go, the same values are saved.
    ASSERT_TRUE(other.exec(QStringLiteral("ROLLBACK")));
    other.close();
    // A plain save is enough; the copy is not run a second time.
    ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();
    TGIS_LayerSqlSqlite reread;
    reread.SetPath(definition);
    reread.SetName(QStringLiteral("parcels"));
    ASSERT_TRUE(reread.Open()) << reread.LastError().toStdString();
    EXPECT_EQ(reread.GetShape(1)->GetFieldAsText(QStringLiteral("KUBUN")), QStringLiteral("宅地"));
}

TEST_F(MatchingCopy, WindowListsTicksAndRefusesTheCodeColumn)
{
    TfrmMatchingFieldCopy form;
    platform::ScopedMessageFake fake;
    // An empty path stands for a cancelled dialog.
    form.setFileChooser([] { return QString(); });
    form.bbtnSelectAttributesClick();
    EXPECT_EQ(fake.texts(), QStringList{"選択されませんでした"});

    form.setFileChooser([this] { return attributes; });
    form.bbtnSelectAttributesClick();
    // A second choice appends to the list instead of replacing it, so the four columns appear
    // twice, even for the same database.
    form.bbtnSelectAttributesClick();
    EXPECT_EQ(form.ckListAttributeField->items(),
              (QStringList{"_CODE", "kubun", "用途", "num", "_CODE", "kubun", "用途", "num"}));
    ASSERT_TRUE(form.ListCurrentLayerFields(*layer));
    EXPECT_EQ(form.listCurrentLayerField->count(), 4);

    fake.clear();
    form.ckListAttributeField->setChecked(0, true);
    // The test sets the tick and then calls the handler itself, as a click would; the handler
    // shows the message and takes the tick off again.
    form.ckListAttributeFieldClickCheck(0);
    EXPECT_EQ(fake.texts(), QStringList{"_CODEで照合しますのでチェックしないでください"});
    EXPECT_FALSE(form.ckListAttributeField->checked(0));
    form.ckListAttributeField->setChecked(1, true);
    // The tick removed from _CODE does not count, so kubun, item 1, is the one field collected.
    EXPECT_EQ(form.CollectTickedFields(), QStringList{"kubun"});

    // Without a main window there is no current layer.
    fake.clear();
    form.bbtnStartClick();
    EXPECT_EQ(fake.texts(), QStringList{"対象のレイヤーが選択されていないようです"});
}

TEST_F(MatchingCopy, AsksForTheDatabaseThroughTheProgramsOpenDialog)
{
    TfrmMatchingFieldCopy form;
    platform::ScopedMessageFake fake;
    QList<TFileDialogRequest> asked;
    // No chooser is set on the form here, so its request goes to the program-wide one, which this
    // lambda replaces to record the request and answer with the attribute database.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        asked.append(r);
        return QStringList{attributes};
    });
    form.bbtnSelectAttributesClick();
    // Restored before the first ASSERT, which returns from the test on failure; otherwise the
    // global chooser would keep references to local variables that are gone.
    SetFileDialogChooser(previous);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, TFileDialogRequest::Kind::Open);
    EXPECT_EQ(asked[0].title, QStringLiteral("属性データベースの選択"));
    // The filter is a row of label and pattern pairs separated by bars, three of them here: mdb,
    // sqlite and all files.
    EXPECT_EQ(asked[0].filter,
              QStringLiteral("Accessデータベース(*.mdb)|*.mdb|SQLiteデータベース|*.sqlite|全てのファイル(*.*)|*.*"));
    EXPECT_EQ(form.editAttributeSQLite->text(), attributes);
    EXPECT_EQ(form.ckListAttributeField->items(), (QStringList{"_CODE", "kubun", "用途", "num"}));
    EXPECT_TRUE(fake.texts().isEmpty());
}
