#include "platform/inifile/IniFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Code page 932 bytes of the Japanese names below, spelled out so that the fixture
// does not depend on our own encoder. Several carry "\" (0x5C), "[" (0x5B) or
// "]" (0x5D) as their second byte.
#define HYOUJI "\x95\x5C\x8E\xA6"               // 表示
#define SOOSU "\x83\x5C\x81\x5B\x83\x58"        // ソース
#define DEETA "\x83\x66\x81\x5B\x83\x5E"        // データ
#define ZO "\x83\x5D"                            // ゾ
#define ATAI "\x92\x6C"                          // 値
#define SHIN "\x90\x56"                          // 新
#define SHIN_SECTION "\x90\x56\x83\x5A\x83\x4E\x83\x56\x83\x87\x83\x93" // 新セクション
#define KOMENTO "\x83\x52\x83\x81\x83\x93\x83\x67" // コメント

// As a Windows program leaves it: CP932, CR LF, a comment before the first
// section, blanks around names, quoted values, a line without "=".
const QByteArray kWindowsFile =
    "; " KOMENTO "\r\n"
    "\r\n"
    "[" HYOUJI "]\r\n"
    "  Left = 10 \r\n"
    SOOSU "=\"C:\\" DEETA "\\" ZO "\"\r\n"
    "; " KOMENTO "=1\r\n"
    "whatever line\r\n"
    "\r\n"
    " [ Options ] \r\n"
    "Flag=1\r\n"
    "Name='single'\r\n"
    "Half=\"unbalanced\r\n"
    "\r\n"
    "\r\n"
    "[" ZO "]\r\n"
    ATAI "=x]y\r\n";

struct TempIni {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.ini"));
    explicit TempIni(const QByteArray& bytes = {})
    {
        if (!bytes.isNull()) {
            EXPECT_TRUE(testsupport::writeFile(path, bytes));
        }
    }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

TEST(IniFile, ReadsAFileAWindowsProgramWrote)
{
    TempIni t(kWindowsFile);
    IniFile ini(t.path);
    EXPECT_TRUE(ini.loadError().isEmpty());
    EXPECT_FALSE(ini.isUtf8());

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"表示", "Left", "10"},
        {"表示", "  LEFT ", "10"},                 // caller's blanks and case do not matter
        {"表示", "ソース", "C:\\データ\\ゾ"},       // quotes dropped, 0x5C second bytes intact
        {" options", "FLAG", "1"},
        {"Options", "Name", "single"},              // single quotes too
        {"Options", "Half", "\"unbalanced"},        // no closing quote: kept
        {"ゾ", "値", "x]y"},                         // header ends in a 0x5D second byte
        {"表示", "; コメント", "def"},               // comments are no keys
        {"表示", "whatever line", "def"},           // a key without "=" has no value
        {"表示", "Flag", "def"},                    // keys belong to their section
        {"Missing", "Left", "def"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.ReadString(u(c.section), u(c.key), QStringLiteral("def")), u(c.expected))
            << c.section << " / " << c.key;
    }

    EXPECT_EQ(ini.ReadSections(), QStringList({u("表示"), u("Options"), u("ゾ")}));
    EXPECT_EQ(ini.ReadSection(u("表示")), QStringList({u("Left"), u("ソース"), u("whatever line")}));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("OPTIONS")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Option")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("options"), QStringLiteral("half")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("options"), QStringLiteral("Left")));
}

TEST(IniFile, WritesBackTheFileWithOnlyTheTouchedLinesChanged)
{
    TempIni t(kWindowsFile);
    IniFile ini(t.path);
    ini.WriteString(QStringLiteral("OPTIONS"), QStringLiteral("flag"), QStringLiteral("0"));
    ini.WriteString(QStringLiteral("options"), u("新"), u("新"));
    ini.WriteInteger(u("ゾ"), QStringLiteral("n"), -5);
    ini.WriteBool(u("新セクション"), QStringLiteral("on"), true);
    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();

    const QByteArray expected =
        "; " KOMENTO "\r\n"
        "\r\n"
        "[" HYOUJI "]\r\n"
        "  Left = 10 \r\n"
        SOOSU "=\"C:\\" DEETA "\\" ZO "\"\r\n"
        "; " KOMENTO "=1\r\n"
        "whatever line\r\n"
        "\r\n"
        " [ Options ] \r\n"
        "Flag=0\r\n"                      // the file's spelling of the key is kept
        "Name='single'\r\n"
        "Half=\"unbalanced\r\n"
        SHIN "=" SHIN "\r\n"              // new key before the trailing blank lines
        "\r\n"
        "\r\n"
        "[" ZO "]\r\n"
        ATAI "=x]y\r\n"
        "n=-5\r\n"
        "[" SHIN_SECTION "]\r\n"          // new section at the end
        "on=1\r\n";
    EXPECT_EQ(testsupport::readFile(t.path), expected);

    IniFile again(t.path);
    EXPECT_EQ(again.ReadString(QStringLiteral("Options"), u("新"), {}), u("新"));
    EXPECT_TRUE(again.ReadBool(u("新セクション"), QStringLiteral("ON"), false));
}

TEST(IniFile, LineEndsAndEncodings)
{
    // LF-only and a missing last line end come back as CR LF.
    {
        TempIni t("[a]\nx=1\ny=2");
        IniFile ini(t.path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("Y"), {}), QStringLiteral("2"));
        ini.WriteString(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("3"));
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(testsupport::readFile(t.path), QByteArray("[a]\r\nx=3\r\ny=2\r\n"));
    }
    // A UTF-8 file with a BOM is read as UTF-8 and stays UTF-8 with its BOM.
    {
        TempIni t(QByteArray("\xEF\xBB\xBF[") + u("表示").toUtf8() + "]\r\nk=" + u("①").toUtf8() + "\r\n");
        IniFile ini(t.path);
        EXPECT_TRUE(ini.isUtf8());
        EXPECT_EQ(ini.ReadString(u("表示"), QStringLiteral("k"), {}), u("①"));
        ini.WriteString(u("表示"), QStringLiteral("k2"), u("测试"));   // not in CP932, fine in UTF-8
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(testsupport::readFile(t.path), QByteArray("\xEF\xBB\xBF[") + u("表示").toUtf8() + "]\r\nk=" +
                                                     u("①").toUtf8() + "\r\nk2=" + u("测试").toUtf8() + "\r\n");
    }
    // Bytes that are no valid CP932 in lines we do not touch survive unchanged.
    {
        const QByteArray odd("[s]\r\nbroken=\x81\r\n;\xFF\xFE\r\n");
        TempIni t(odd);
        IniFile ini(t.path);
        ini.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
        ASSERT_TRUE(ini.save());
        EXPECT_EQ(testsupport::readFile(t.path), QByteArray("[s]\r\nbroken=\x81\r\n;\xFF\xFE\r\nk=v\r\n"));
    }
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    TempIni t("[A]\r\nk=1\r\nk=2\r\nj=3\r\n;note\r\n[B]\r\nk=4\r\n[a]\r\nk=5\r\n");
    IniFile ini(t.path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K"), {}), QStringLiteral("1")); // first wins
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("gone")), QStringLiteral("gone"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("A")), QStringList({QStringLiteral("j")}));
    ini.EraseSection(QStringLiteral("a"));
    // The duplicate "[a]" goes as well, so nothing of the name remains to reappear.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
    ini.DeleteKey(QStringLiteral("missing"), QStringLiteral("k"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(testsupport::readFile(t.path), QByteArray("[B]\r\nk=4\r\n"));
}

TEST(IniFile, IntegersAndSwitches)
{
    TempIni t("[n]\r\na=42\r\nb=-7\r\nc=0x1F\r\nd=$ff\r\ne=12abc\r\nf=\r\ng=True\r\nh=99999999999\r\n"
              "i=0xFFFFFFFF\r\nj=\"5\"\r\n");
    IniFile ini(t.path);
    const struct {
        const char* key;
        int integer;
        bool flag;
    } cases[] = {
        {"a", 42, true}, {"b", -7, true}, {"c", 31, true}, {"d", 255, true},
        {"e", -1, true},  // not an integer: default
        {"f", -1, true}, {"g", -1, true}, {"h", -1, true},
        {"i", -1, true},  // eight hexadecimal digits wrap into the signed range
        {"j", 5, true}, {"missing", -1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("n"), QLatin1String(c.key), -1), c.integer) << c.key;
        EXPECT_EQ(ini.ReadBool(QStringLiteral("n"), QLatin1String(c.key), true), c.flag) << c.key;
    }
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("n"), QStringLiteral("g"), false));
    ini.WriteBool(QStringLiteral("n"), QStringLiteral("a"), false);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("n"), QStringLiteral("a"), true));
}

TEST(IniFile, ValuesFromOutsideCannotAddLines)
{
    TempIni t;
    IniFile ini(t.path);
    ini.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("a\r\n[admin]\nrights=*\rx"));
    ASSERT_TRUE(ini.save());
    IniFile again(t.path);
    EXPECT_EQ(again.ReadSections(), QStringList({QStringLiteral("s")}));
    EXPECT_EQ(again.ReadString(QStringLiteral("s"), QStringLiteral("k"), {}), QStringLiteral("a [admin] rights=* x"));
}

TEST(IniFile, SaveCreatesTheFolderAndAnOwnerOnlyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("host_user/brevant.ini"));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("d"), path),
              QStringLiteral("d"));
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("1"), path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Every call reads the file anew: a second writer's key is seen at once.
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("S"), QStringLiteral("k2"), QStringLiteral("2"), path));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("s"), QStringLiteral("K"), {}, path), QStringLiteral("1"));
    EXPECT_EQ(GetPrivateProfileString(QStringLiteral("s"), QStringLiteral("K2"), {}, path), QStringLiteral("2"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("[s]\r\nk=1\r\nk2=2\r\n"));
}

namespace {

// A large enough change that the new file cannot be written under a small file
// size limit.
void growBeyondLimit(IniFile& ini)
{
    for (int i = 0; i < 2000; ++i)
        ini.WriteString(QStringLiteral("big"), QStringLiteral("key%1").arg(i), QString(30, QLatin1Char('x')));
}

constexpr rlim_t kFileSizeLimit = 4096;

} // namespace

TEST(IniFile, AFailedSaveReportsFailureAndLeavesTheOldFileWhole)
{
    TempIni t(kWindowsFile);
    IniFile ini(t.path);
    growBeyondLimit(ini);

    // Over the file size limit, with the signal ignored, write() fails with EFBIG.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = kFileSizeLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = ini.save();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(ini.errorString().isEmpty());
    EXPECT_EQ(testsupport::readFile(t.path), kWindowsFile);
    EXPECT_EQ(t.entries(), QStringList({QStringLiteral("settings.ini")}));   // no temporary left behind
    EXPECT_TRUE(ini.isModified());
    EXPECT_TRUE(ini.save());   // the changes are still there to save later
    EXPECT_EQ(IniFile(t.path).ReadSection(QStringLiteral("big")).size(), 2000);
}

TEST(IniFile, AProcessKilledInTheMiddleOfASaveLeavesTheOldFileWhole)
{
    TempIni t(kWindowsFile);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The kernel kills the writer (SIGXFSZ) when it passes the limit, part way
        // through writing the new file.
        IniFile ini(t.path);
        growBeyondLimit(ini);
        rlimit small{kFileSizeLimit, kFileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &small);
        ini.save();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before it could be interrupted";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(testsupport::readFile(t.path), kWindowsFile);
    EXPECT_EQ(IniFile(t.path).ReadString(QStringLiteral("options"), QStringLiteral("flag"), {}), QStringLiteral("1"));
}

TEST(IniFile, AnUnreadableFileIsNeverOverwritten)
{
    TempIni t;
    // A folder where the file should be: it cannot be read, and must not be replaced.
    ASSERT_TRUE(QDir().mkpath(t.path));
    IniFile ini(t.path);
    EXPECT_FALSE(ini.loadError().isEmpty());
    ini.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(QFileInfo(t.path).isDir());
    EXPECT_FALSE(WritePrivateProfileString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"), t.path));
}

TEST(IniFile, BytesHeldInMemoryReadAsTheFileWould)
{
    TempIni t(kWindowsFile);
    const IniFile fromDisk(t.path);
    // The file on disk says something else: the given bytes are all that is read.
    TempIni other("[" HYOUJI "]\r\nLeft=99\r\n");
    IniFile fromBytes(other.path, kWindowsFile);
    EXPECT_EQ(fromBytes.ReadSections(), fromDisk.ReadSections());
    EXPECT_EQ(fromBytes.ReadString(u("表示"), QStringLiteral("Left"), {}), QStringLiteral("10"));
    EXPECT_EQ(fromBytes.toBytes(), fromDisk.toBytes());
    EXPECT_FALSE(fromBytes.isModified());

    IniFile utf8(t.path, "\xEF\xBB\xBF[a]\nk=1\n");
    EXPECT_TRUE(utf8.isUtf8());
    EXPECT_EQ(utf8.ReadInteger(QStringLiteral("a"), QStringLiteral("k"), 0), 1);
}
