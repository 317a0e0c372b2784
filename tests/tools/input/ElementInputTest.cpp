// Element input: type words, the name check, the input folder and layers, the
// palette kinds and the new-element dialog.
#include "tools/input/InputToolsSupport.h"

#include "data/layers/NewLayer.h"
#include "data/users/UserAuth.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "platform/ipc/IpcServer.h"
#include "tools/input/ElementInput.h"
#include "tools/input/NewElementFrm.h"
#include "support/Patience.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

namespace m = brevant_mode;

TEST(ElementTypeWords, FamiliesAreExactAndCaseSensitive)
{
    // One flag for each family. The words must match exactly: "s1" fails by its case and "線 " by
    // its trailing blank, and DDE is a command word that belongs to no family.
    struct Row {
        QString word;
        bool point, text, line, polygon;
    } rows[] = {{"点", 1, 0, 0, 0}, {"S2", 1, 0, 0, 0}, {"s1", 0, 0, 0, 0}, {"字角", 0, 1, 0, 0},
                {"T", 0, 1, 0, 0}, {"連続線分", 0, 0, 1, 0}, {"線 ", 0, 0, 0, 0}, {"L", 0, 0, 1, 0},
                {"ポリゴン", 0, 0, 0, 1}, {"A", 0, 0, 0, 1}, {"DDE", 0, 0, 0, 0}, {"", 0, 0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(IsPointTypeWord(r.word), r.point) << r.word.toStdString();
        EXPECT_EQ(IsTextTypeWord(r.word), r.text) << r.word.toStdString();
        EXPECT_EQ(IsLineTypeWord(r.word), r.line) << r.word.toStdString();
        EXPECT_EQ(IsPolygonTypeWord(r.word), r.polygon) << r.word.toStdString();
        // The general test has to be the union of the four, so a word added to one family must
        // count here as well.
        EXPECT_EQ(IsElementTypeWord(r.word), r.point || r.text || r.line || r.polygon);
    }
}

// The tests run in a fixed order and each failure shows its own message, while the last failure
// gives the result: -1 for a leading digit, -2 for full-width text, -3 for an empty name or a path
// piece. "1/x" fails the first and the third, so it gives two messages and -3. With DDE the name
// is not checked, so an empty one passes.
TEST(CheckInputLayerNameTable, LaterTestsWinAndPathPiecesAreRefused)
{
    platform::ScopedMessageFake messages;
    // The last number is the count of messages expected for the row, which shows that an earlier
    // failure is still reported when a later one sets the result.
    struct Row {
        QString word, name;
        int result;
        int messages;
    } rows[] = {
        {"点", "roads", 0, 0},
        {"点", "1roads", -1, 1},
        {"点", "道路", -2, 1},
        {"点", QStringLiteral("１roads"), -2, 1}, // a full-width digit is no digit
        {"点", "9道", -2, 2},
        {"点", "", -3, 1},
        {"DDE", "", 0, 0},
        {"線", "a/b", -3, 1},
        {"線", "a\\b", -3, 1},
        {"線", "..", -3, 1},
        {"線", QString("a") + QChar(0) + "b", -3, 1},
        {"線", "a\tb", -3, 1},
        {"線", "1/x", -3, 2},
    };
    for (const Row& r : rows) {
        // The fake collects messages, so it is emptied for each row to make the count belong to
        // that row.
        messages.clear();
        EXPECT_EQ(CheckInputLayerName(r.word, r.name), r.result) << r.name.toStdString();
        EXPECT_EQ(messages.messages().size(), r.messages) << r.name.toStdString();
    }
    // The second line of the message comes after a CR, as in the program's other boxes.
    messages.clear();
    CheckInputLayerName("点", "道路");
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("レイヤー名に全角文字を入れないでください\r必要時はキャプションに入れてください")});
}

TEST(NewElementLogic, TypeWordByShapeAndClickAddition)
{
    // The first flag turns the point word into the text word, the second adds 角 for input with an
    // angle. Lines ignore both flags, as the Arc case shows.
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Point, false, false), "点");
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Point, false, true), "点角");
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Point, true, false), "字");
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Point, true, true), "字角");
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Arc, true, true), "線");
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::Polygon, false, false), "面");
    // A shape type without an input word gives an empty string, not a default word.
    EXPECT_EQ(NewElementTypeWord(TGIS_ShapeType::MultiPatch, false, false), "");
    EXPECT_EQ(NewElementClickAddition("7", "1"), "8");
    EXPECT_EQ(NewElementClickAddition("7", "0"), "7");
    EXPECT_EQ(NewElementClickAddition("7", ""), "7");
    // A value that is not a number comes back unchanged, so an ordinary text in the field survives
    // the click addition.
    EXPECT_EQ(NewElementClickAddition("a7", "1"), "a7");
    EXPECT_EQ(NewElementClickAddition("1.5", "0.25"), "1.75");
    EXPECT_EQ(NewElementClickAddition("1-2", "1"), "1-2") << "numeric characters that do not convert";
}

// Replaces the two host calls for macros and command files by recorders, so the tests see what
// would be run without running it. The lambdas capture this fixture and are valid only as long as
// it lives.
struct ElementInputFixture : InputToolFixture {
    int macroRuns = 0;
    QString macroLine;
    QString commandFile;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        ToolHost().executeMacroCommand = [this](const QString& line) {
            ++macroRuns;
            macroLine = line;
            return 0;
        };
        ToolHost().runCommandFile = [this](const QString& file) {
            commandFile = file;
            // A result other than 0 stands for failed lines and leads to the message that the bat
            // test expects.
            return 2;
        };
    }
};

TEST_F(ElementInputFixture, OnlySixWordsStartAMode)
{
    addLayer("pts", TGIS_ShapeType::Point);
    gis->SetMode(TGIS_ViewerMode::Select);
    // "L" and "S1" are valid element words and still start nothing, so being an element word is
    // not enough to start input.
    for (const QString w : {"L", "S1", "SUBMENU"}) {
        StartElementInput(*gis, "pts", w);
        EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT) << w.toStdString();
        EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Select);
    }
    struct Row {
        QString word;
        QLatin1StringView mode;
    } rows[] = {{"点", m::CREATE_NEWELEMENT_POINT_REPEAT}, {"点角", m::CREATE_NEWELEMENT_2PTPOINT_REPEAT},
                {"字", m::CREATE_NEWELEMENT_TEXT},         {"字角", m::CREATE_NEWELEMENT_2PTTEXT},
                {"線", m::CREATE_NEWELEMENT_LINE},         {"面", m::CREATE_NEWELEMENT_POLYGON}};
    for (const Row& r : rows) {
        // Back to Select before each word, so the Edit mode checked below comes from this call and
        // not from the one before.
        gis->SetMode(TGIS_ViewerMode::Select);
        StartElementInput(*gis, "pts", r.word);
        EXPECT_EQ(brevant_setting.CURRENT_mode, r.mode);
        EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Edit);
    }
    // The first status belongs to 点, so the three words tried earlier left no text on the panel.
    EXPECT_EQ(link.statuses.first(), QStringLiteral("ポイントを入力 > 入力場所を指定してください(右クリックでキャンセル)"));
}

TEST_F(ElementInputFixture, ComAsksThePasswordAndBatReportsFailedLines)
{
    brevant_setting.APG_CURRENTLAYER = "pts";
    brevant_setting.APG_REFERENCE1 = "@ZOOM_ALL";
    // The third reference is the password of the command. Each start asks for it again.
    brevant_setting.APG_REFERENCE3 = "secret";
    // An empty entry gives the message that the password is required, which differs from the one
    // for a wrong password.
    messages.answerText(QString());
    // The three spellings com, Com and COM all reach the command: unlike the element words,
    // command words ignore case.
    StartElementInput(*gis, {}, "com");
    // A command has no target layer, so the one left from earlier input is cleared even when the
    // password is refused.
    EXPECT_TRUE(brevant_setting.APG_CURRENTLAYER.isEmpty());
    messages.answerText(QStringLiteral("wrong"));
    StartElementInput(*gis, {}, "Com");
    EXPECT_EQ(macroRuns, 0);
    messages.answerText(QStringLiteral("secret"));
    StartElementInput(*gis, {}, "COM");
    EXPECT_EQ(macroRuns, 1);
    EXPECT_EQ(macroLine, "@ZOOM_ALL");
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("パスワードは必須入力です"), QStringLiteral("パスワードが違います!")}));
    // Three starts, three prompts, but two messages: the right password is accepted silently.
    ASSERT_EQ(messages.inputs().size(), 3);
    EXPECT_EQ(messages.inputs()[0].title, QStringLiteral("パスワード入力画面"));
    EXPECT_TRUE(messages.inputs()[0].masked);

    messages.clear();
    // For bat the first reference is the path of a command file, not a command.
    brevant_setting.APG_REFERENCE1 = "/tmp/run.txt";
    StartElementInput(*gis, {}, "bat");
    EXPECT_EQ(commandFile, "/tmp/run.txt");
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("いくつかのコマンドが実行できませんでした")});
}

TEST_F(ElementInputFixture, ExeStartsTheProgramWithItsArgumentsIntact)
{
    // Folder and script both have a blank in their names, so a path cut at the blank would start
    // nothing.
    const QString folder = dir.filePath("with blank");
    QDir().mkpath(folder);
    const QString script = folder + "/echo args.sh";
    const QString out = dir.filePath("args.txt");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to a .tmp file and renames it at the end. The loop below waits only
        // for the final name to exist, so it cannot read a half-written file.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                    .arg(out)
                    .toUtf8());
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    brevant_setting.APG_REFERENCE1 = script;
    // The quotes keep "a b" together as one argument. The semicolon and $HOME must arrive as plain
    // text: a shell would split the command at the first and replace the second.
    brevant_setting.APG_REFERENCE2 = QStringLiteral("\"a b\" c;rm $HOME");
    StartElementInput(*gis, {}, "exe");
    QElapsedTimer t;
    t.start();
    // The start does not wait for the program to end, so the test polls for the result until the
    // time limit. qWait keeps the event loop running meanwhile.
    while (!QFile::exists(out) && t.elapsed() < testsupport::kPatienceMs)
        QTest::qWait(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the program ran";
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("a b\nc;rm\n$HOME\n")) << "no shell saw the text";
}

TEST_F(ElementInputFixture, DdeItemReachesTheCommandSocket)
{
    // A real server with one topic, so the command travels over the socket and not through a
    // replaced call.
    platform::ipc::IpcServer server("brevanttest", {"SYSTEM"});
    ASSERT_EQ(server.listen(), platform::ipc::IpcServer::ListenResult::Listening) << server.errorString().toStdString();
    QString got;
    QObject::connect(&server, &platform::ipc::IpcServer::executeRequested,
                     [&](const QString& topic, const QString& text) { got = topic + "|" + text; });
    brevant_setting.APG_CURRENTLAYER = "pts";
    // For DDE the three references are the server name, the topic and the command text.
    brevant_setting.APG_REFERENCE1 = "brevanttest";
    brevant_setting.APG_REFERENCE2 = "SYSTEM";
    brevant_setting.APG_REFERENCE3 = "@ZOOM_ALL";
    StartElementInput(*gis, {}, "Dde");
    QElapsedTimer t;
    t.start();
    // Client and server share this thread, so events have to be processed for the request to
    // arrive.
    while (got.isEmpty() && t.elapsed() < testsupport::kPatienceMs)
        QTest::qWait(20);
    EXPECT_EQ(got, "SYSTEM|@ZOOM_ALL");
    EXPECT_TRUE(brevant_setting.APG_CURRENTLAYER.isEmpty());

    // Emptied first, so a status found below comes from the failed call to a server that does not
    // exist.
    link.statuses.clear();
    brevant_setting.APG_REFERENCE1 = "nobodyserves";
    StartElementInput(*gis, {}, "DDE");
    ASSERT_FALSE(link.statuses.isEmpty()) << "a failure is shown on panel 1";
}

TEST_F(ElementInputFixture, InputLayersOpenFromThePerUserFolderOrAreOffered)
{
    addLayer("base", TGIS_ShapeType::Polygon);
    const QString folder = GetNewElementFolder();
    EXPECT_EQ(folder, PerUserFolder());
    EXPECT_TRUE(QDir(folder).exists()) << "the default folder is made without asking";
    // Creates the layer file in the input folder without putting it on the map, which leaves the
    // opening to the call under test.
    ASSERT_TRUE(CreateSQLiteLayer(folder, {0, 0, 10, 10}, "inp", QString(), TGIS_DimensionType::XY,
                                  TGIS_ShapeType::Point, "inp"));
    ASSERT_TRUE(OpenOrCreateInputLayer(*gis, "inp", "入力", 0, 0));
    auto* layer = dynamic_cast<TGIS_LayerSqlSqlite*>(gis->Get("inp"));
    ASSERT_NE(layer, nullptr);
    // The caption comes from the caller; the file was created with "inp".
    EXPECT_EQ(layer->Caption(), "入力");
    EXPECT_TRUE(messages.messages().isEmpty());

    // A name that would leave the folder opens and offers nothing.
    messages.clear();
    // Refused without a word, unlike an unknown plain name, for which a new layer is offered.
    // Otherwise the answer Yes could create a layer outside the input folder.
    EXPECT_FALSE(OpenOrCreateInputLayer(*gis, "../inp", "x", 0, 0));
    EXPECT_TRUE(messages.messages().isEmpty());

    QStringList offered;
    // Takes the place of the new layer dialog and records what it would be given. The lambda
    // refers to the local list, so the offer is removed again at the end of the test.
    SetNewLayerOffer([&](const QString& name, const QString& caption, int kind, int dim) {
        offered << name << caption << QString::number(kind) << QString::number(dim);
    });
    messages.answer(platform::MsgButton::Yes);
    // False even after Yes: the offer only leads to the creation, and the layer is not on the map
    // when the call returns.
    EXPECT_FALSE(OpenOrCreateInputLayer(*gis, "other", "他", 2, 1));
    EXPECT_EQ(offered, (QStringList{"other", "他", "2", "1"}));
    EXPECT_EQ(messages.texts().back(), QStringLiteral("指定のレイヤーがありません。新規作成しますか？"));
    SetNewLayerOffer({});
}

TEST_F(ElementInputFixture, DialogStartsTheLayersModeWithSuccessiveValues)
{
    TGIS_LayerVector* pts = addLayer("pts", TGIS_ShapeType::Point);
    pts->CreateShape(TGIS_ShapeType::Point)->AddPart();
    addLayer("roads", TGIS_ShapeType::Arc);
    // The dialog takes its first target from the layer selected in the legend.
    link.legendLayer = "pts";
    ShowNewElementForm(1);
    TfrmNewElement* w = NewElementWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->editLayerName->text(), "pts");
    w->ckNewElementOption->click();
    EXPECT_EQ(w->height(), 230);
    // Tab 0 belongs to point layers and tab 1 to line layers; the shape type of the target decides
    // which of them is shown.
    EXPECT_TRUE(w->PageControlOption->isTabVisible(0));
    EXPECT_FALSE(w->PageControlOption->isTabVisible(1));
    EXPECT_TRUE(w->PageControlOption->isTabVisible(3));

    w->editSectionField->setText("NO");
    w->editSectionData->setText("7");
    // Each start adds 1 to the field value and writes the sum back into the edit box: 7 becomes 8,
    // then 9, then 10. The typed 7 itself is not used for a shape.
    w->editAddValue->setText("1");
    QStringList values;
    for (int i = 0; i < 3; ++i) {
        w->bbtnStart->click();
        values << brevant_setting.APG_REFERENCE2;
    }
    EXPECT_EQ(values, (QStringList{"8", "9", "10"}));
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_POINT_REPEAT);
    EXPECT_EQ(brevant_setting.APG_CURRENTLAYER, "pts");

    // Changing the target while the dialog is open has to switch the tabs too, and the next start
    // uses the mode for lines.
    SetNewElementTargetLayer("roads");
    EXPECT_TRUE(w->PageControlOption->isTabVisible(1));
    EXPECT_FALSE(w->PageControlOption->isTabVisible(0));
    w->bbtnStart->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_LINE);

    // A raster layer is refused and the edits keep the last target.
    auto photo = std::make_unique<TGIS_LayerPixel>();
    photo->SetName("photo");
    // The map takes ownership of the layer, so it is addressed by name from here on.
    gis->Add(std::move(photo));
    messages.clear();
    SetNewElementTargetLayer("photo");
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("ラスターレイヤーには新規入力できません\r別のベクトルレイヤーを選んでください")});
    EXPECT_EQ(w->editLayerName->text(), "roads");

    // Closing hides the window but leaves the object alive, which is why the test deletes it at
    // the end.
    w->close();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT) << "closing ends the mode";
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Select);
    delete w;
}

// The dialog is opened before the login session begins, so the refusal shows that the right is
// asked at the start button and not when the dialog opens.
TEST_F(ElementInputFixture, EveryStartAsksTheRightToCreateShapes)
{
    addLayer("pts", TGIS_ShapeType::Point);
    link.legendLayer = "pts";
    ShowNewElementForm(1);
    BeginLoginSession(dir.filePath("auth_user.sqlite")); // waiting for the login: nothing granted
    NewElementWindow()->bbtnStart->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(messages.texts(), QStringList{kNoCreateRightMessage});
    ResetLoginSession();
    // The same dialog works once the session is reset, so a refused start leaves nothing behind
    // that blocks the next one.
    NewElementWindow()->bbtnStart->click();
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::CREATE_NEWELEMENT_POINT_REPEAT);
    delete NewElementWindow();
}

} // namespace
