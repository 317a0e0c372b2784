/*
 * Checks where the settings file is found and how the settings of the main window, the 3D view and
 * the tool windows are read from it and written back. The fixture gives each test its own program
 * folder, data folder and machine names, records message boxes and resets the global settings
 * record afterwards. Most tests go the same way: write or save a file, load it into fresh objects
 * and compare. Real tool windows are not needed, because stub windows are built from the same
 * binding tables that the loaders and savers use. Values bound to the global record instead of a
 * control must be cleared between saving and loading, or the test would compare memory with
 * itself.
 */
#include "shared/env.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/envbindings.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using platform::IniFile;

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The folder of the per-user file does not exist until something is saved there, so it is made
    // first.
    QDir().mkpath(QFileInfo(path).path());
    return testsupport::writeFile(path, bytes);
}

int modeOf(const QString& path)
{
    // Keeps the permission bits and drops the file type. A path that cannot be examined gives -1,
    // which equals no mode a test expects.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray cp932(const QString& text)
{
    return platform::encodeCp932(text);
}

// A program folder, a $XDG_DATA_HOME and machine names of the test's own.
class EnvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_prog = m_tmp.filePath(QStringLiteral("prog"));
        m_xdg = m_tmp.filePath(QStringLiteral("xdg"));
        QDir().mkpath(m_prog);
        // Kept for TearDown(), since the environment belongs to the whole process and outlives the
        // test.
        m_oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_xdg));
        setLocation(true);
    }
    void TearDown() override
    {
        // Ends the override, so that the folders of this test are not used once they are deleted.
        SetEnvLocationOverride(std::nullopt);
        qputenv("XDG_DATA_HOME", m_oldXdg);
        // The record is global. Without the reset a language or key set by one test would be seen
        // by the next.
        brevant_setting = Tbrevant_setting{};
    }

    // true and false fix the answer to whether the program folder can be written to, and nullopt
    // leaves the question to the file system. The override takes m_prog as it is now, so a test
    // that changes m_prog has to call this again.
    void setLocation(std::optional<bool> writable, const QString& user = QStringLiteral("user1"),
                     const QString& exe = QStringLiteral("brevant"))
    {
        SetEnvLocationOverride(EnvLocation{m_prog, exe, QStringLiteral("PC01"), user, writable});
    }
    QString prog(const QString& name) const { return m_prog + QLatin1Char('/') + name; }
    QString xdg(const QString& name) const { return m_xdg + QStringLiteral("/brevant/") + name; }
    // Holds for the default user and program name and a writable program folder. Tests that change
    // one of these spell out the path they expect.
    QString perUserIni() const { return prog(QStringLiteral("PC01_user1/brevant.ini")); }

    QTemporaryDir m_tmp;
    QString m_prog;
    QString m_xdg;
    QByteArray m_oldXdg;
    // Records the message boxes, so that a test can count them and read their texts.
    platform::ScopedMessageFake m_messages;
};

// ---- Location -------------------------------------------------------------------------

TEST_F(EnvTest, PerUserPathIsNamedAfterComputerUserAndProgram)
{
    EXPECT_EQ(GetIniFileName(), perUserIni());
    // The ending ".exe" is not part of the settings file's name.
    setLocation(true, QStringLiteral("user1"), QStringLiteral("brevant.exe"));
    EXPECT_EQ(GetIniFileName(), perUserIni());
    // Without a user name the underscore stays, so the folder is "PC01_".
    setLocation(true, QString());
    EXPECT_EQ(GetIniFileName(), prog(QStringLiteral("PC01_/brevant.ini")));
    EXPECT_TRUE(m_messages.messages().isEmpty());
}

TEST_F(EnvTest, AbsoluteIniFirstLineNamesTheFile)
{
    struct Case {
        const char* what;
        QByteArray content;
        QString expected;  // "@perUser" for the per-user path
        bool warns;
    };
    const QString perUser = QStringLiteral("@perUser");
    // A bare name is placed beside the program, while a path with a folder is taken as it stands.
    // Backslashes become slashes and the drive letter goes: D:\cfg\a.ini turns into /cfg/a.ini.
    // Both CP932 and UTF-8 with a byte order mark must give the same Japanese name. A first line
    // without text names nothing, even if a name follows on the second.
    const Case cases[] = {
        {"bare name, later lines ignored", "shared.ini\r\nother.ini\r\n", prog(QStringLiteral("shared.ini")), false},
        {"Windows absolute path", "D:\\cfg\\a.ini\r\n", QStringLiteral("/cfg/a.ini"), false},
        {"relative path with a folder", "cfg\\a.ini", QStringLiteral("cfg/a.ini"), false},
        {"CP932 bare name", cp932(QStringLiteral("設定.ini")) + "\r\n", prog(QStringLiteral("設定.ini")), false},
        {"UTF-8 with BOM", QByteArray("\xEF\xBB\xBF") + QStringLiteral("設定.ini").toUtf8(),
         prog(QStringLiteral("設定.ini")), false},
        {"empty file", "", perUser, true},
        {"blank first line", "   \r\nshared.ini\r\n", perUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed in each round: a warning already given would otherwise keep a later case silent.
        setLocation(true);  // also forgets the warning
        m_messages.clear();
        ASSERT_TRUE(writeFile(prog(QStringLiteral("absolute_ini.txt")), c.content));
        const QString expected = c.expected == perUser ? perUserIni() : c.expected;
        EXPECT_EQ(GetIniFileName(), expected);
        EXPECT_EQ(GetIniFileName(), expected);  // evaluated anew, warned once
        EXPECT_EQ(m_messages.messages().size(), c.warns ? 1 : 0);
    }
}

TEST_F(EnvTest, UnreadableAbsoluteIniFallsBackToThePerUserPath)
{
    // A folder of that name fails to open as a file for every user, which removing permissions
    // would not achieve for root.
    ASSERT_TRUE(QDir().mkpath(prog(QStringLiteral("absolute_ini.txt"))));  // cannot be read as a file
    EXPECT_EQ(GetIniFileName(), perUserIni());
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_EQ(m_messages.messages()[0].kind, platform::MsgKind::Warning);
}

TEST_F(EnvTest, ChangesToAbsoluteIniTakeEffectAtTheNextCall)
{
    EXPECT_EQ(GetIniFileName(), perUserIni());
    // The file appears and disappears between calls without a new setLocation(), so its content
    // must not be remembered from one call to the next.
    writeFile(prog(QStringLiteral("absolute_ini.txt")), "a.ini");
    EXPECT_EQ(GetIniFileName(), prog(QStringLiteral("a.ini")));
    QFile::remove(prog(QStringLiteral("absolute_ini.txt")));
    EXPECT_EQ(GetIniFileName(), perUserIni());
}

TEST_F(EnvTest, UnwritableProgramFolderMovesThePerUserFolderToXdg)
{
    setLocation(false);
    EXPECT_EQ(GetIniFileName(), xdg(QStringLiteral("PC01_user1/brevant.ini")));

    // Files beside the program are still read from the program folder first.
    EXPECT_TRUE(GetFallbackIniFileName().isEmpty());
    // Before this neither folder has the file and the result is empty. Then the copy in XDG is
    // found, and as soon as one lies beside the program that one wins.
    writeFile(xdg(QStringLiteral("brevant.ini")), "[a]\r\n");
    EXPECT_EQ(GetFallbackIniFileName(), xdg(QStringLiteral("brevant.ini")));
    writeFile(prog(QStringLiteral("brevant.ini")), "[a]\r\n");
    EXPECT_EQ(GetFallbackIniFileName(), prog(QStringLiteral("brevant.ini")));

    // A bare name in absolute_ini.txt: beside the program when it is there, else in XDG.
    writeFile(prog(QStringLiteral("absolute_ini.txt")), "shared.ini");
    EXPECT_EQ(GetIniFileName(), xdg(QStringLiteral("shared.ini")));
    // An empty file is enough: its existence decides, not its content.
    writeFile(prog(QStringLiteral("shared.ini")), "");
    EXPECT_EQ(GetIniFileName(), prog(QStringLiteral("shared.ini")));

    // absolute_ini.txt itself may live in XDG.
    QFile::remove(prog(QStringLiteral("absolute_ini.txt")));
    writeFile(xdg(QStringLiteral("absolute_ini.txt")), "/etc/brevant.ini");
    EXPECT_EQ(GetIniFileName(), QStringLiteral("/etc/brevant.ini"));
}

TEST_F(EnvTest, WritabilityIsAskedOfTheFileSystemWhenNotGiven)
{
    setLocation(std::nullopt);
    EXPECT_EQ(GetIniFileName(), perUserIni());
    // A folder that does not exist counts as not writable, so the settings go to XDG.
    m_prog = m_tmp.filePath(QStringLiteral("no/such/folder"));
    setLocation(std::nullopt);
    EXPECT_EQ(GetIniFileName(), xdg(QStringLiteral("PC01_user1/brevant.ini")));
}

TEST_F(EnvTest, SavingCreatesOwnerOnlyFolderAndFile)
{
    setLocation(false);
    // This merely names the path. The folders and the file are made by the save that follows.
    const QString path = GetIniFileName();
    ASSERT_TRUE(SaveMainWindowSettings(path, TMainWindowSettings{}));
    EXPECT_EQ(modeOf(path), 0600);
    // The empty name stands for the program's own folder in XDG. It is created by the same save as
    // the per-user folder below it, and both must be closed to other users.
    EXPECT_EQ(modeOf(xdg(QString())), 0700);
    EXPECT_EQ(modeOf(xdg(QStringLiteral("PC01_user1"))), 0700);
}

// ---- Main window ----------------------------------------------------------------------

TEST_F(EnvTest, MainWindowSectionsAreAppliedOnlyWhenAFileExists)
{
    brevant_setting.LANGUAGE = QStringLiteral("keep");
    // Without a file there is no result, and the global record is left alone too, which "keep"
    // shows.
    EXPECT_FALSE(LoadMainWindowSettings(perUserIni()));
    EXPECT_EQ(brevant_setting.LANGUAGE, QStringLiteral("keep"));

    // An empty file gives every default.
    writeFile(prog(QStringLiteral("empty.ini")), "");
    const std::optional<TMainWindowSettings> s = LoadMainWindowSettings(prog(QStringLiteral("empty.ini")));
    ASSERT_TRUE(s);
    const TMainWindowSettings d;
    EXPECT_EQ(s->formWidth, 1280);
    EXPECT_EQ(s->searchColumnWidths, d.searchColumnWidths);
    EXPECT_TRUE(s->mutexFlg);
    EXPECT_EQ(s->mutexName, QStringLiteral("GIS Brevant"));
    EXPECT_TRUE(s->leftSideMenuShown);
    EXPECT_FALSE(s->currentLayerDataPanelShown);
    // The record is filled along with the result: an empty file replaces "keep" by the default.
    EXPECT_EQ(brevant_setting.LANGUAGE, QStringLiteral("JAPANESE"));
}

TEST_F(EnvTest, MainWindowValuesAsTheWindowsEditionWritesThem)
{
    const QString path = prog(QStringLiteral("main.ini"));
    // Mixes valid values with ones that need care: a width that is no number falls back to 1280, a
    // height in hexadecimal is read as 768, and the 2 for the minimap panel counts as on.
    const QString text = QStringLiteral(
        "[作業環境]\r\n"
        "左側サイドメニュー=on\r\n"
        "カレントレイヤーデータセットパネル=on\r\n"
        "フォーム幅=abc\r\n"
        "フォーム高=0x300\r\n"
        "PS=7\r\n"
        "言語=ENGLISH\r\n"
        "検索リストビューのカラム２の幅=99\r\n"
        "２重起動防止タイトル=別名\r\n"
        "タイトルで起動してたら２重起動させない=0\r\n"
        "[ミニマップ]\r\n"
        "ミニマップパネルの表示=2\r\n");
    writeFile(path, cp932(text));
    const std::optional<TMainWindowSettings> s = LoadMainWindowSettings(path);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->leftSideMenuShown);             // any letter case
    EXPECT_FALSE(s->currentLayerDataPanelShown);   // exactly "ON" only
    EXPECT_EQ(s->formWidth, 1280);
    EXPECT_EQ(s->formHeight, 0x300);
    EXPECT_TRUE(s->minimapPanelVisible);
    // The key numbers the columns from 1, the array from 0: column 2 is element 1.
    EXPECT_EQ(s->searchColumnWidths[1], 99);
    EXPECT_FALSE(s->mutexFlg);
    EXPECT_EQ(s->mutexName, QStringLiteral("別名"));
    EXPECT_EQ(brevant_setting.ORBSTARTCOUNT, 7);
    EXPECT_EQ(brevant_setting.LANGUAGE, QStringLiteral("ENGLISH"));

    TMainWindowSettings changed = *s;
    changed.currentLayerDataPanelShown = true;
    changed.leftSideMenuShown = false;
    // A changed title is passed in as well, to show below that this saver does not store it.
    changed.mutexName = QStringLiteral("written?");
    ASSERT_TRUE(SaveMainWindowSettings(path, changed));
    const IniFile ini(path);
    const QString W = QStringLiteral("作業環境");
    // PS is held in the global record, not in the saved struct, and must still be 7 after the
    // save.
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("PS"), {}), QStringLiteral("7"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("カレントレイヤーデータセットパネル"), {}), QStringLiteral("ON"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("左側サイドメニュー"), {}), QStringLiteral("OFF"));
    // The unusable "abc" is replaced by the width that was in effect when it was loaded.
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("フォーム幅"), {}), QStringLiteral("1280"));
    // The single-instance keys belong to the options' saver.
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("２重起動防止タイトル"), {}), QStringLiteral("別名"));
    EXPECT_EQ(ini.ReadString(W, QStringLiteral("タイトルで起動してたら２重起動させない"), {}), QStringLiteral("0"));
    EXPECT_EQ(LoadMainWindowSettings(path)->searchColumnWidths, changed.searchColumnWidths);
}

TEST_F(EnvTest, SaversLeaveAFileTheyCannotReadAlone)
{
    const QString path = prog(QStringLiteral("dir.ini"));
    // A folder in place of the file makes reading fail. The savers must then give up, as writing
    // without the old content would lose the keys they don't know.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(SaveMainWindowSettings(path, TMainWindowSettings{}));
    EXPECT_FALSE(Save3DViewSettings(path, T3DViewSettings{}));
    QWidget form;
    EXPECT_FALSE(SaveSnapSettings(path, form));
    EXPECT_TRUE(QFileInfo(path).isDir());
    // An empty path is refused as well.
    EXPECT_FALSE(SaveMainWindowSettings(QString(), TMainWindowSettings{}));
}

// While it lives no file may grow beyond `bytes`: a write past it fails part
// way, as it does on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. With the signal ignored, the write itself fails and
        // the code under test can react to it.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit lower = m_old;
        // Lowers the soft limit and keeps the hard one, so that the destructor may raise it again
        // without special rights.
        lower.rlim_cur = bytes;
        // Stays true only if the old limit was read and the new one set, so the destructor never
        // puts back a limit that was not read.
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, so that no write can meet the low limit while the signal has
        // its old effect.
        std::signal(SIGXFSZ, m_oldSignal);
    }
    // A copy would restore limit and signal a second time, possibly while another object still
    // needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
    void (*m_oldSignal)(int) = SIG_DFL;
};

TEST_F(EnvTest, AFullDiskKeepsTheOldFileAndIsSaidOnceUntilASaveWorksAgain)
{
    const QString path = perUserIni();
    const QByteArray before = cp932(QStringLiteral("[作業環境]\r\nフォーム幅=800\r\n"));
    ASSERT_TRUE(writeFile(path, before));
    // The limit equals the size of the old file. The new content has many more keys than this
    // single one, so writing it fails part way. The limit ends with the lambda, before the test
    // reads files or prints results.
    auto failingSave = [&] {
        const FileSizeLimit full(rlim_t(before.size()));
        EXPECT_TRUE(full.active());
        return SaveMainWindowSettings(path, TMainWindowSettings{});
    };
    // Counts error boxes alone, so that a message of another kind does not disturb the numbers
    // below.
    auto errors = [&] {
        QStringList out;
        for (const auto& m : m_messages.messages())
            if (m.kind == platform::MsgKind::Error)
                out << m.text;
        return out;
    };

    EXPECT_FALSE(failingSave());
    // A save that fails part way must not touch the old content, so the new bytes cannot have gone
    // straight into this file.
    EXPECT_EQ(testsupport::readFile(path), before);
    ASSERT_EQ(errors().size(), 1) << m_messages.texts().join('|').toStdString();
    EXPECT_TRUE(errors().first().startsWith(QStringLiteral("設定ファイルに書き込めませんでした。\n") + path))
        << errors().first().toStdString();
    EXPECT_TRUE(errors().first().contains(QStringLiteral("前の設定ファイルはそのまま残っています")));
    // The next window that saves, and the caller that says it again, add nothing.
    EXPECT_FALSE(failingSave());
    // Shares the memory of what was said with the savers: the path has been reported, so no second
    // box appears.
    ShowSettingsWriteError(path);
    EXPECT_EQ(errors().size(), 1);

    // Room again: the save works, and a later failure is said anew.
    EXPECT_TRUE(SaveMainWindowSettings(path, TMainWindowSettings{}));
    EXPECT_NE(testsupport::readFile(path), before);
    const QByteArray saved = testsupport::readFile(path);
    {
        // Another saver this time: the working save ended the silence for this path, whichever
        // saver fails next.
        const FileSizeLimit full(rlim_t(before.size()));
        EXPECT_FALSE(Save3DViewSettings(path, T3DViewSettings{}));
    }
    EXPECT_EQ(testsupport::readFile(path), saved);
    EXPECT_EQ(errors().size(), 2);
}

TEST_F(EnvTest, AnUnreadableSettingsFileIsSetAsideAndSaid)
{
    const QString path = perUserIni();
    // A write cut short by a crash: the length is there, the bytes are zeros.
    QByteArray damaged = cp932(QStringLiteral("[作業環境]\r\nフォーム幅=800\r\n"));
    // The readable text at the start does not make up for the zeros: the whole file counts as
    // unreadable.
    damaged += QByteArray(64, '\0');
    ASSERT_TRUE(writeFile(path, damaged));

    const QString aside = SetAsideUnreadableSettingsFile(path);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath()) << "kept beside it";
    // The damaged bytes are moved, not repaired, so that the user can still recover something from
    // them.
    EXPECT_EQ(testsupport::readFile(aside), damaged);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(m_messages.texts(), QStringList{UnreadableSettingsSetAsideMessage(path, aside)});
    EXPECT_TRUE(m_messages.texts().first().contains(aside));

    // The run goes on from its defaults and saves a new file.
    EXPECT_TRUE(SaveMainWindowSettings(path, TMainWindowSettings{}));
    EXPECT_FALSE(testsupport::readFile(path).contains('\0'));
    // Saving the new file must not overwrite the copy set aside.
    EXPECT_EQ(testsupport::readFile(aside), damaged);

    // A readable file, and none at all, are left as they are, without a word.
    m_messages.clear();
    const QByteArray good = testsupport::readFile(path);
    // An empty result means that nothing was moved.
    EXPECT_TRUE(SetAsideUnreadableSettingsFile(path).isEmpty());
    EXPECT_EQ(testsupport::readFile(path), good);
    EXPECT_TRUE(SetAsideUnreadableSettingsFile(prog(QStringLiteral("none.ini"))).isEmpty());
    EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join('|').toStdString();
}

// ---- 3D view --------------------------------------------------------------------------

TEST_F(EnvTest, ThreeDViewDefaultsAndRoundTrip)
{
    // Unlike the main window, the 3D view gets a full set of defaults even when there is no file.
    const T3DViewSettings first = Load3DViewSettings(perUserIni());
    EXPECT_EQ(first.scaleZ, 0);
    EXPECT_EQ(first.scale, 0);
    EXPECT_EQ(first.shadowsLevel, 0);
    EXPECT_TRUE(first.showLabels && first.showVectorEdges && first.showDemTexture && first.vectorSimplification &&
                first.fastMode && first.advNavigation && first.lightVector && first.relationPanorama);
    EXPECT_FALSE(first.showWireframe || first.showLights || first.xyzLine);

    // Each value differs from its default, so a key that is not stored or not read shows up. The
    // negative position stands for a window partly off the screen.
    T3DViewSettings s;
    s.scaleZ = 1.5;
    s.scaleM = 0.25;
    s.scale = 1e-5;
    s.showLabels = false;
    s.mode = 4;
    s.formLeft = -20;
    ASSERT_TRUE(Save3DViewSettings(perUserIni(), s));
    const T3DViewSettings back = Load3DViewSettings(perUserIni());
    EXPECT_EQ(back.scaleZ, 1.5);
    EXPECT_EQ(back.scaleM, 0.25);
    // 1e-5 has no exact binary form and passes through text, so a tiny difference is allowed. 1.5
    // and 0.25 are exact.
    EXPECT_DOUBLE_EQ(back.scale, 1e-5);
    EXPECT_FALSE(back.showLabels);
    EXPECT_EQ(back.mode, 4);
    EXPECT_EQ(back.formLeft, -20);
    // The decimal sign in the file is a point.
    EXPECT_EQ(IniFile(perUserIni()).ReadString(QStringLiteral("３次元ビュー"), QStringLiteral("スケールＺ値"), {}),
              QStringLiteral("1.5"));

    // A comma is not accepted as the decimal sign: the value counts as unreadable and gives the
    // default 0, not 1.
    platform::WritePrivateProfileString(QStringLiteral("３次元ビュー"), QStringLiteral("スケールＺ値"),
                                        QStringLiteral("1,5"), perUserIni());
    EXPECT_EQ(Load3DViewSettings(perUserIni()).scaleZ, 0);
}

// ---- Tool windows ---------------------------------------------------------------------

// A stand-in for a window that later issues build: one control per binding, of
// the kind its name and key say.
std::unique_ptr<QWidget> makeStubWindow(const TWindowSettingsLayout& layout)
{
    auto window = std::make_unique<QWidget>();
    // Found in a pass of its own, because a control is built at its first binding, which need not
    // be the one that names a column.
    std::map<QString, bool> hasColumns;
    for (const SettingBinding& b : layout.keys)
        if (b.property.startsWith(QLatin1String("column:")))
            hasColumns[b.control] = true;
    for (const SettingBinding& b : layout.keys) {
        // Values of the state record need no control, an empty name means the window itself, and a
        // control with several bindings is built once.
        if (b.stateField || b.control.isEmpty() || window->findChild<QObject*>(b.control))
            continue;
        QWidget* w = nullptr;
        if (hasColumns[b.control]) {
            w = new QTableWidget(0, 4, window.get());
        } else if (!b.property.isEmpty()) {
            // A plain widget can stand in for any control whose properties are bound. All its
            // properties are set now, since its later bindings are skipped by the test above.
            w = new QWidget(window.get());
            for (const SettingBinding& p : layout.keys)
                if (p.control == b.control && !p.property.isEmpty())
                    w->setProperty(p.property.toUtf8().constData(), true);  // a property of the real control
        } else if (b.kind == SettingKind::Switch) {
            w = new QCheckBox(window.get());
        } else if (b.kind == SettingKind::Index && b.control.startsWith(QLatin1String("radiogrp"))) {
            // Eight entries, so that the index after the default can be selected as well. The two
            // name prefixes must be tested before the general case for an index.
            w = new TRadioGroup(QString(), {"0", "1", "2", "3", "4", "5", "6", "7"}, window.get());
        } else if (b.kind == SettingKind::Index && b.control.startsWith(QLatin1String("colorbox"))) {
            w = new TColorBox(window.get());
        } else if (b.kind == SettingKind::Index) {
            auto* combo = new QComboBox(window.get());
            combo->addItems({"0", "1", "2", "3", "4", "5", "6", "7"});
            w = combo;
        } else if (b.control.startsWith(QLatin1String("cmb"))) {
            auto* combo = new QComboBox(window.get());
            // Editable, so that it accepts a text that is not in its list.
            combo->setEditable(true);
            w = combo;
        } else {
            w = new QLineEdit(window.get());
        }
        // Bindings find their control by this name, and so does the check against building it
        // twice.
        w->setObjectName(b.control);
    }
    return window;
}

// A value other than the default, in the file's notation.
QString otherValue(const SettingBinding& b, int n)
{
    // Numbers and texts include n, so two keys mixed up in a layout give different values. With a
    // default of 100 and n = 2 the result is 100 + 37 + 2 = 139.
    switch (b.kind) {
    case SettingKind::Switch: return b.defaultValue == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    case SettingKind::Index: return QString::number(b.defaultValue.toInt() + 1);
    case SettingKind::Integer:
        // Font sizes move by a small step that does not depend on n.
        if (b.property == QLatin1String("fontSize"))
            return QString::number(b.defaultValue.toInt() + 3);
        return QString::number(b.defaultValue.toInt() + 37 + n);
    case SettingKind::Decimal: return QStringLiteral("2.5");
    case SettingKind::Text: return QStringLiteral("値%1").arg(n);
    }
    return {};
}

// The window's own position and size, which the window placement keeps on the screen.
bool ownGeometry(const SettingBinding& b)
{
    // No control and no state field means that the binding is one of the window itself. Of those,
    // just these four depend on the screen.
    return b.control.isEmpty() && !b.stateField &&
           QStringList{QStringLiteral("left"), QStringLiteral("top"), QStringLiteral("width"), QStringLiteral("height")}
               .contains(b.property);
}

TEST_F(EnvTest, EveryToolWindowSectionGivesItsDefaultsAndRoundTrips)
{
    // A window added to or removed from the table has to change this number too.
    ASSERT_EQ(WindowSettingsLayouts().size(), 42u);
    const QString path = perUserIni();
    for (const TWindowSettingsLayout& layout : WindowSettingsLayouts()) {
        SCOPED_TRACE(layout.window.toStdString());
        // All layouts use the same path, so each round starts without the file of the one before.
        QFile::remove(path);
        ASSERT_FALSE(layout.keys.empty());

        // No file yet: defaults, or nothing at all where the section needs a file.
        auto first = makeStubWindow(layout);
        if (layout.rule == SectionRule::OnlyWhenFileExists) {
            // A position that can be recognised: if the load did anything, the window would move.
            // Saving reports success here but creates no file.
            first->move(3, 4);
            LoadWindowSettings(layout, path, *first);
            EXPECT_EQ(first->pos(), QPoint(3, 4));
            EXPECT_TRUE(SaveWindowSettings(layout, path, *first));
            EXPECT_FALSE(QFileInfo::exists(path));
            // An empty file is enough to make this section load its defaults from here on.
            writeFile(path, "");
        }
        // State fields still hold the values that the previous layout put there.
        brevant_setting = Tbrevant_setting{};
        LoadWindowSettings(layout, path, *first);
        // Nothing stored: the window opens on the screen (over its owner), not at
        // 0,0, and no larger than the screen.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The default size can be larger than the screen, which is why width and height are
        // compared as upper bounds below.
        EXPECT_TRUE(area.contains(first->frameGeometry()));
        for (const SettingBinding& b : layout.keys) {
            if (ownGeometry(b)) {
                if (b.property == QLatin1String("width") || b.property == QLatin1String("height"))
                    EXPECT_LE(TakeBindingValue(*first, b).value_or(QString()).toInt(), b.defaultValue.toInt());
                continue;
            }
            EXPECT_EQ(TakeBindingValue(*first, b).value_or(QStringLiteral("<none>")), b.defaultValue)
                << b.key.toStdString();
        }

        // Numbers the bindings for otherValue(). The second loop must count in the same way to
        // expect the same values.
        int n = 0;
        for (const SettingBinding& b : layout.keys)
            ASSERT_TRUE(PutBindingValue(*first, b, otherValue(b, n++))) << b.key.toStdString();
        ASSERT_TRUE(SaveWindowSettings(layout, path, *first));
        // Clears the state fields, so that the values compared below can come from the file alone.
        brevant_setting = Tbrevant_setting{};
        auto second = makeStubWindow(layout);
        LoadWindowSettings(layout, path, *second);
        // A stored window that fits the screen comes back as it was; a larger one
        // is fitted to the screen.
        const bool fits = area.contains(second->frameGeometry()) && second->frameGeometry().left() > area.left() &&
                          second->frameGeometry().top() > area.top();
        EXPECT_TRUE(area.contains(second->frameGeometry()));
        n = 0;
        for (const SettingBinding& b : layout.keys) {
            // Counts before the skip below, or all later bindings would be compared with the wrong
            // value.
            const QString stored = otherValue(b, n++);
            if (ownGeometry(b) && !fits)
                continue;
            EXPECT_EQ(TakeBindingValue(*second, b).value_or(QStringLiteral("<none>")), stored) << b.key.toStdString();
        }
    }
}

TEST_F(EnvTest, SectionsAndKeysAreNamedOnce)
{
    QSet<QString> seen;
    auto add = [&](const SettingBinding& b) {
        // A line break cannot be part of a section or key in the file, so two different pairs
        // cannot give the same text.
        const QString id = b.section + QLatin1Char('\n') + b.key;
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
    };
    int work = 0, minimap = 0;
    QSet<QString> controls;
    for (const SettingBinding& b : AppSettingsBindings()) {
        add(b);
        (b.section == kSectionWork ? work : minimap)++;
        // No control of the options window may be bound twice, as the second key would overwrite
        // what the first one loaded.
        EXPECT_FALSE(controls.contains(b.control)) << b.control.toStdString();
        controls.insert(b.control);
    }
    EXPECT_EQ(work, 190);
    EXPECT_EQ(minimap, 4);
    // Uses the same set as above, so a clash between a tool window and the options is found too.
    for (const TWindowSettingsLayout& layout : WindowSettingsLayouts())
        for (const SettingBinding& b : layout.keys)
            add(b);
    EXPECT_EQ(FindWindowSettingsSpec(QStringLiteral("CheckTwist")).keys.size(), 25u);
    // An unknown name gives an empty layout, not an error.
    EXPECT_TRUE(FindWindowSettingsSpec(QStringLiteral("NoSuchWindow")).keys.empty());
}

TEST_F(EnvTest, SectionNamesMatchWithoutCaseAndOtherLinesSurvive)
{
    const QString path = perUserIni();
    QDir().mkpath(QFileInfo(path).path());
    // Section and key prefix are written in other letter case than the code's, and a comment, a
    // strange key and a strange section are added that a save must keep.
    writeFile(path, cp932(QStringLiteral("; comment\r\n[checknode]\r\nCHECKNODE:mode2d=1\r\nother=x\r\n"
                                                      "[誰かの設定]\r\nキー=値\r\n")));
    auto window = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("CheckNode")));
    LoadCheckNodeSettings(path, *window);
    EXPECT_TRUE(window->findChild<QCheckBox*>(QStringLiteral("ckMode2d"))->isChecked());
    window->findChild<QLineEdit*>(QStringLiteral("editCubeSize"))->setText(QStringLiteral("9"));
    ASSERT_TRUE(SaveCheckNodeSettings(path, *window));
    const QByteArray bytes = testsupport::readFile(path);
    // The old header keeps its spelling and its place at the top of the file.
    EXPECT_TRUE(bytes.startsWith("; comment\r\n[checknode]\r\n"));
    EXPECT_TRUE(bytes.contains("other=x\r\n"));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("[誰かの設定]\r\nキー=値\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932(QStringLiteral("CheckNode:キューブサイズ=9\r\n"))));
}

TEST_F(EnvTest, FallbackIniIsReadOnlyByTheWindowsThatAllowIt)
{
    writeFile(prog(QStringLiteral("brevant.ini")),
                           cp932(QStringLiteral("[アクティブパネル]\r\nアクティブパネル：幅=444\r\n"
                                                "[スナップ]\r\nスナップフォーム幅=555\r\n")));
    auto grid = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("ActiveGrid")));
    LoadActiveGridSettings(perUserIni(), *grid);
    // The user has no file yet, so the width comes from the file beside the program.
    EXPECT_EQ(grid->width(), 444);
    auto snap = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("Snap")));
    LoadSnapSettings(perUserIni(), *snap);
    // The snap window ignores the fallback: it gets its default of 360, not the stored 555.
    EXPECT_EQ(snap->width(), 360);
    EXPECT_FALSE(snap->isVisible());

    // Once the user has a file, the fallback is not read.
    writeFile(prog(QStringLiteral("own.ini")), "");
    // The choice is made by file, not by key: the empty file is used alone, so the width is the
    // default 300 and not 444.
    LoadActiveGridSettings(prog(QStringLiteral("own.ini")), *grid);
    EXPECT_EQ(grid->width(), 300);
}

TEST_F(EnvTest, SnapWindowShowsItselfWhenItWasShown)
{
    auto snap = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("Snap")));
    snap->resize(420, 200);
    snap->show();
    ASSERT_TRUE(SaveSnapSettings(perUserIni(), *snap));
    auto next = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("Snap")));
    // The load itself shows the window. No call to show() is made on this one.
    LoadSnapSettings(perUserIni(), *next);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->width(), 420);
}

TEST_F(EnvTest, PrintSectionsAreSeparateButShareTheHighlightSwitch)
{
    const TWindowSettingsLayout& layout = FindWindowSettingsSpec(QStringLiteral("Print"));
    auto main = makeStubWindow(layout);
    auto extra = makeStubWindow(layout);
    // The empty second argument means the main print window. A name there is appended to the
    // section's name.
    const TPrinterPaperSettings first = LoadPrintSettings(perUserIni(), QString(), *main);
    EXPECT_EQ(first.formName, QStringLiteral("A4"));
    EXPECT_EQ(first.printerIndex, -1);

    main->findChild<QLineEdit*>(QStringLiteral("editTemplateFname"))->setText(QStringLiteral("main.ttkpt"));
    main->findChild<QCheckBox*>(QStringLiteral("ckOffHighLightElement"))->setChecked(false);
    // The braces give form name, paper size flag, orientation and printer index, as compared after
    // loading.
    ASSERT_TRUE(SavePrintSettings(perUserIni(), QString(), *main, {QStringLiteral("A3"), 8, 2, 1}));
    extra->findChild<QLineEdit*>(QStringLiteral("editTemplateFname"))->setText(QStringLiteral("extra.ttkpt"));
    // Saved after the main window's unchecked box, so a shared key must end up checked for both.
    extra->findChild<QCheckBox*>(QStringLiteral("ckOffHighLightElement"))->setChecked(true);
    ASSERT_TRUE(SavePrintSettings(perUserIni(), QStringLiteral("GISExtra"), *extra, {}));

    auto again = makeStubWindow(layout);
    const TPrinterPaperSettings paper = LoadPrintSettings(perUserIni(), QString(), *again);
    EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("editTemplateFname"))->text(), QStringLiteral("main.ttkpt"));
    EXPECT_TRUE(again->findChild<QCheckBox*>(QStringLiteral("ckOffHighLightElement"))->isChecked());  // last writer
    EXPECT_EQ(paper.formName, QStringLiteral("A3"));
    EXPECT_EQ(paper.paperSizeFlag, 8);
    EXPECT_EQ(paper.orientation, 2);
    EXPECT_EQ(paper.printerIndex, 1);
    LoadPrintSettings(perUserIni(), QStringLiteral("GISExtra"), *again);
    EXPECT_EQ(again->findChild<QLineEdit*>(QStringLiteral("editTemplateFname"))->text(), QStringLiteral("extra.ttkpt"));
    const IniFile ini(perUserIni());
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("印刷設定GISExtra")));
    // The section of the extra window does not hold the shared switch, or the two windows could
    // disagree.
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("印刷設定GISExtra"), QStringLiteral("ハイライト図形はハイライトをOFFにして実行する")));
}

TEST_F(EnvTest, WebMapLoadsOnlyWithItsFourStartValues)
{
    const TWindowSettingsLayout& layout = FindWindowSettingsSpec(QStringLiteral("GMSync"));
    auto window = makeStubWindow(layout);
    // A size that no load would set, so that a refused load can be seen to leave the window alone.
    window->resize(10, 10);
    EXPECT_FALSE(LoadGMSyncSettings(perUserIni(), *window));
    EXPECT_EQ(window->width(), 10);

    brevant_setting.GMSYNC_APIKEY = QStringLiteral("secret-key");
    brevant_setting.GMSYNC_START_LADITUDE = QStringLiteral("35.6");
    brevant_setting.GMSYNC_START_LONGTITUDE = QStringLiteral("139.7");
    brevant_setting.GMSYNC_START_ZOOM = QStringLiteral("15");
    ASSERT_TRUE(SaveGMSyncDefaults(perUserIni()));
    // The four values must now come from the file that was just written.
    brevant_setting = Tbrevant_setting{};

    EXPECT_TRUE(LoadGMSyncSettings(perUserIni(), *window));
    // 1024 wide, or the screen's width when it is narrower.
    EXPECT_EQ(window->frameGeometry().width(),
              std::min(1024 + window->frameGeometry().width() - window->width(),
                       QGuiApplication::primaryScreen()->availableGeometry().width()));
    EXPECT_EQ(brevant_setting.GMSYNC_APIKEY, QStringLiteral("secret-key"));
    EXPECT_EQ(brevant_setting.GMSYNC_START_ZOOM, QStringLiteral("15"));
    ASSERT_TRUE(SaveGMSyncSettings(perUserIni(), *window));
    // The refused load at the start gives no message either. Its return value is all the caller
    // gets.
    EXPECT_TRUE(m_messages.messages().isEmpty());
}

TEST_F(EnvTest, GeocodingKeyLivesInTheStateRecord)
{
    auto window = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("GoogleGeoCoding")));
    LoadGoogleGeoCodingSettings(perUserIni(), *window);
    EXPECT_TRUE(brevant_setting.GOOGLEGEOCODING_APIKEY.isEmpty());
    brevant_setting.GOOGLEGEOCODING_APIKEY = QStringLiteral("geo-secret");
    ASSERT_TRUE(SaveGoogleGeoCodingSettings(perUserIni(), *window));
    // Without this the key would still be in memory, and the load would prove nothing.
    brevant_setting = Tbrevant_setting{};
    LoadGoogleGeoCodingSettings(perUserIni(), *window);
    EXPECT_EQ(brevant_setting.GOOGLEGEOCODING_APIKEY, QStringLiteral("geo-secret"));
    // The key must not show up in any input field of the window.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        EXPECT_NE(edit->text(), QStringLiteral("geo-secret"));
}

TEST_F(EnvTest, SelectionWindowButtonFollowsTheOption)
{
    // The options window is not passed to the load, yet the load follows its radio group, so it
    // has to exist during both calls.
    TfrmSettings options;
    auto window = makeStubWindow(FindWindowSettingsSpec(QStringLiteral("SelectElement")));
    auto* button = new QPushButton(window.get());
    button->setObjectName(QStringLiteral("bbtnModifyElement"));
    LoadSelectElementSettings(perUserIni(), *window);
    // isHidden() and not isVisible(): the window is never shown, so its children would count as
    // invisible in either case.
    EXPECT_TRUE(button->isHidden());
    options.radiogrpSelectElementMofityDisplay->setItemIndex(1);
    LoadSelectElementSettings(perUserIni(), *window);
    EXPECT_FALSE(button->isHidden());
}

TEST_F(EnvTest, MissingControlsKeepTheirKeys)
{
    const QString path = perUserIni();
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, cp932(QStringLiteral("[重心を発生]\r\nサイズ=SIZE:8pt\r\n")));
    QWidget bare;  // a window without its controls yet
    ASSERT_TRUE(SaveCentroidSettings(path, bare));
    // The text could not be read from a control, so the stored one stays instead of being replaced
    // by an empty one.
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("重心を発生"), QStringLiteral("サイズ"), {}),
              QStringLiteral("SIZE:8pt"));
    // The window itself is there, so its position is written as usual.
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("重心を発生"), QStringLiteral("フォーム左位置"), {}),
              QStringLiteral("0"));
}

} // namespace
