#pragma once
// General helpers of the map application and the updater: fields of delimited
// text, padding and quoting for the text formats we write, full/half width,
// numbers with a default, stored paths, file lists and copies, the version
// record, user and computer names, starting other programs, and placing one
// window beside another.
//
// Every routine is a free function without state and may be called from any
// thread, except where noted. Text positions are 1-based like the file formats
// that use them. A "byte string" (QByteArray) is code page 932 (Shift-JIS) or
// 7-bit JIS; its widths count bytes.
//
// Paths: the routines that only rewrite text (the backslash helpers,
// NormalizePath, GetAbsolutePath) accept both "\" (paths stored by Windows
// programs, with a drive letter or a UNC share) and "/" (paths of this machine)
// and answer in the form they were given. The routines that touch the disk want
// paths of this machine; turn a stored path into one with
// platform::localPathFromStored (platform/LocalPath.h) first.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

class QDateTime;

// Raised where the caller decides whether the failure is shown or swallowed
// (a program that cannot be started, a broken version record, a failed copy).
class VrlibError : public std::runtime_error {
public:
    explicit VrlibError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Messages of the failures above.
inline const QString kProcessStartFailedMessage = QStringLiteral("プロセスの生成に失敗しました");
inline const QString kVersionInfoFailedMessage = QStringLiteral("情報の取得に失敗しました");
inline const QString kShellOpenFailedMessage = QStringLiteral("起動または開くのを失敗しました");
inline const QString kShellOpenFailedTitle = QStringLiteral("エラー");

// ---- Text ------------------------------------------------------------------

// Removes every character up to U+0020 (blanks and control characters) at both ends.
QString TrimText(const QString& text);
// Trim, then every run of blanks inside becomes one blank (tabs and U+3000 stay).
QString CollapseSpaces(const QString& text);
// The n-th field (1-based) of text split at delimiter. With a blank delimiter the
// text is collapsed first, so runs of blanks separate fields. n <= 0 or beyond the
// last field gives an empty text; two delimiters in a row make an empty field.
QString GetToken(QChar delimiter, const QString& text, int n);
// pad put in front (behind) (width - length) times as a whole; never cuts.
QString PadLeft(const QString& text, int width, const QString& pad);
QString PadRight(const QString& text, int width, const QString& pad);
QString RemoveLastChar(const QString& text);
// Trim, then blanks and ideographic blanks (U+3000) removed at both ends.
QString TrimZenkaku(const QString& text);
// Positions whose character equals the first character of ch (0 for an empty ch).
int CountChar(const QString& text, const QString& ch);
// True when the code page 932 byte count differs from the character count.
bool HasDoubleByteChars(const QString& text);
// Not empty and only "0".."9" (full-width digits are not digits).
bool IsDigitsOnly(const QString& text);
// Not empty and only digits, "-", "+", "."; order and count are not checked.
bool IsNumericText(const QString& text);
// Full-width form: ASCII "!".."~" to U+FF01..U+FF5E, blank to U+3000, half-width
// katakana to full-width (a following voiced or semi-voiced mark is composed).
QString ToFullWidth(const QString& text);
// Half-width form (the inverse; voiced katakana become two characters), then Trim.
QString ToHalfWidth(const QString& text);
// text unchanged when shorter than 2n, else first n + "..." + last n.
QString AbbreviateMiddle(const QString& text, int n);
// n blanks; empty for n <= 0.
QByteArray SpaceString(int n);
// filler appended (width - byte count) times.
QByteArray PadRightBytes(const QByteArray& bytes, int width, const QByteArray& filler);
// One field (1-based columns first..last) of a fixed-column record, converted and
// padded with blanks back to its width. mode 0: as it is; mode 1: the field holds
// 7-bit JIS codes and becomes Shift-JIS; any other mode: Shift-JIS becomes 7-bit
// JIS codes. The value is trimmed of blanks and U+3000. alignment "L" pads behind,
// anything else in front; a value wider than the field is returned whole.
QByteArray FixedWidthField(const QByteArray& record, int first, int last, const QString& alignment, int mode);

// ---- Numbers and values for text files ---------------------------------------

// The integer (32-bit, decimal), 0 when the text is not one.
int StrToIntDefZero(const QString& text);
// The number in the user's locale (the C form with "." is accepted too), 0 when
// the text is not a finite number.
double StrToFloatDefZero(const QString& text);
// The text read as an integer and printed again; quoted with the flag.
QString FormatIntField(const QString& text, bool quote);
// The same for a floating-point number, printed with "." in the shortest
// general form of 15 significant digits (1E20, 1.5E-5).
QString FormatFloatField(const QString& text, bool quote);
// "0" when the text is blank (never quoted); else the text as it is, quoted with
// the flag (quotes inside are not doubled: the readers of these files expect that).
QString FormatTextField(const QString& text, bool quote);
// floor(value * s + 0.5) / s with s = 10^(digits - 1): halves go up (-2.5 -> -2).
double RoundDecimal(double value, int digits);
// The number with a fixed count of decimals, as "%.<decimals>f" prints it but with
// halves rounded away from zero (2.5 -> "3", -0.125 at 2 -> "-0.13"), read at 15
// significant digits so that 1.005 counts as a half. "." decimals; no minus sign
// for a result of zero.
QString FormatFixed(double value, int decimals);
// "r:g:b" of a 32-bit ARGB colour, the colour text format of the whole program.
QString ColorToRGBText(std::uint32_t argb);

// ---- Paths and files ---------------------------------------------------------

// A separator put in front unless the text begins with one ("\" or "/"). The
// separator added is the one the text uses: "\" for a path in the stored Windows
// form (drive letter, or "\" without "/"), else "/"; an empty text gives "/".
QString AddLeadingBackslash(const QString& text);
// One leading "\" or "/" removed.
QString RemoveLeadingBackslash(const QString& text);
// A separator appended unless the text ends with one; an empty text stays empty.
QString AddTrailingBackslash(const QString& text);
// The components of a path that follow its separators ("\" or "/"); empty
// components (doubled separators) are left out.
QStringList SplitPathParts(const QString& path);
// "." and ".." removed: C:\a\.\b\..\c gives C:\a\c, /a/../../b gives /b. The
// drive part (drive letter, UNC share, or the root "/") is kept; ".." never
// climbs above it. No limit on the number of components.
QString NormalizePath(const QString& path);
// Absolute, normalised path of name, which may be relative to baseFolder; a name
// with a drive part (or an absolute local path) is only normalised. Never ends
// with a separator unless it is a root.
QString GetAbsolutePath(const QString& baseFolder, const QString& name);
// folder/base_NN.ext for the first NN = 01, 02, ... 99, 100, ... that does not
// exist; the extension is appended as given (with its dot).
QString MakeUniqueFileName(const QString& folder, const QString& baseName, const QString& extension);
// Fills list with the names (without folder) of the files in folder that match
// mask (case-insensitive, "*.*" is every file; hidden files too), in the order the
// file system gives them; folders, "." and ".." are left out. A mask that names
// another folder ("/" or "\" in it) matches nothing. The current directory is
// never changed. A missing folder gives an empty list.
void ListFiles(QStringList& list, const QString& folder, const QString& mask);
// Copies source to target in blocks, through a temporary file renamed into place,
// so a failed copy leaves an existing target as it was. Raises VrlibError.
void CopyFileByStream(const QString& target, const QString& source);
// Size in bytes of the file, or of the first file matching wildcards in its last
// component; -1 when none matches.
qint64 GetFileSizeByName(const QString& fileName);
// Sets the last-write time of an existing, writable file from a local date-time,
// truncated to even seconds (the resolution of the files this came from). False
// when the file cannot be opened for writing or the date is outside 1980..2107.
bool SetFileDateTime(const QString& fileName, const QDateTime& localTime);

// ---- System, processes and windows ---------------------------------------------

// Value number keyIndex (0 Comments, 1 CompanyName, 2 FileDescription,
// 3 FileVersion, 4 InternalName, 5 LegalCopyright, 6 LegalTrademarks,
// 7 OriginalFilename, 8 PrivateBuild, 9 ProductName, 10 ProductVersion,
// 11 SpecialBuild) of the version record of the running program / of a program
// file. Empty when there is no record, no such key or the index is outside 0..11;
// raises VrlibError(kVersionInfoFailedMessage) when the record is there but broken.
QString GetAppVersionInfo(int keyIndex);
QString GetFileVersionValue(const QString& fileName, int keyIndex);
// The key name of an index (empty outside 0..11).
QString VersionKeyName(int keyIndex);

// The login name and the host name, as they are. userName is left unchanged
// when the user cannot be found.
void GetUserAndComputerName(QString& userName, QString& computerName);

// When a top-level window titled exactly `title` exists (X11, EWMH), brings it to
// the front and starts nothing. Otherwise starts `executable` with `parameters`
// split into arguments as a command line would be (quotes group, no shell ever
// sees them) and returns without waiting. Raises
// VrlibError(kProcessStartFailedMessage) when the program cannot be started.
void RunOrActivate(const QString& executable, const QString& parameters, const QString& title);
// The same with the arguments as a list, each passed as it is (a file name with
// blanks stays one argument).
void RunOrActivate(const QString& executable, const QStringList& arguments, const QString& title);

// Opens a document or a web address with the desktop's handler (xdg-open). Refuses
// programs, scripts and desktop entries, and addresses other than http, https,
// ftp, mailto and file. False when it cannot be opened; ShellOpenOrReport
// (shared/ShellOpenBox) then shows kShellOpenFailedMessage titled
// kShellOpenFailedTitle as an error box, and is what the windows call.
[[nodiscard]] bool ShellOpen(const QString& fileOrUrl);

// Where a window goes when placed by a placement word beside a reference window:
// "右下", "右上", "右上外", "左上", "左下" (5-pixel margin); any other word leaves it.
// Both rects are outer (frame) geometries; when screen is valid the result is
// moved inside it where it fits. The caller moves the window to the result.
QRect PlaceFormRelative(const QRect& form, const QRect& reference, const QString& word, const QRect& screen = QRect());

// True for the five placement words PlaceFormRelative moves a window by.
bool IsPlacementWord(const QString& word);

// True when the window reference is set.
template <class T>
constexpr bool FormExists(const T* form)
{
    return form != nullptr;
}
