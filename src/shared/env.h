#pragma once
// The settings file: where it lies, how values are kept in it, and one loader and
// one saver per section (the main window, the options window, the 3D view and the
// tool windows).
//
// Location. The per-user file is <program folder>/<computer>_<user>/<exe>.ini.
// When the program folder is not writable, the per-user folder lives in
// $XDG_DATA_HOME/brevant/ instead; files that the system only reads "beside the
// program" (absolute_ini.txt, the fallback INI) are looked for in the program
// folder first and then there. The first line of absolute_ini.txt names another
// settings file. Nothing is cached: every call looks again.
//
// Values. Sections and keys are the system's own Japanese names. A switch is "1"
// or "0" (any whole number other than 0 reads as on), a whole number is decimal
// ("0x"/"$" hexadecimal is read too), a decimal number uses "." whatever the
// locale, a text is stored unchanged. A missing key or a value that does not
// parse gives the key's default, silently.
//
// Each load opens the file anew; each save reads the file again just before it
// writes, changes only its own keys and replaces the file atomically (file mode
// 0600, missing folders created 0700), so unknown sections and lines survive and
// the last writer of a key wins. A saver writes nothing when the file exists but
// cannot be read, rather than replace it with its own keys alone. A failed write
// (a full disk, a read-only file or medium, an unreadable file) leaves the old
// file and is said through the message service, once per file until a save of
// it works again.
//
// The settings file holds API keys: nothing here logs or shows a value.
// All routines run on the UI thread.

#include "shared/brevant_header.h"
#include "shared/envLocation.h"

#include <QString>

#include <array>
#include <optional>
#include <span>
#include <vector>

class QWidget;
class TfrmSettings;
namespace platform {
class IniFile;
}

// ---- Location ------------------------------------------------------------------

// Where the program and the per-user folder are: envLocation.h.

// The path of the settings file. When absolute_ini.txt exists, its first line
// (CP932 unless it starts with a UTF-8 byte-order mark): a name without a folder
// part is taken beside the program (in the program folder when it is there or the
// folder is writable, else in UserDataFolder()); a path with a folder part ("\"
// or "/" or ":") is used as given, a relative one against the current directory.
// An empty or unreadable absolute_ini.txt gives the per-user path and a warning,
// once per run.
QString GetIniFileName();
// The read-only INI named like the program beside it (FindBesideProgram), read by
// a few loaders while the user has no settings file; empty when there is none.
QString GetFallbackIniFileName();

// Creates the folder of a settings file with its missing parents (mode 0700).
bool EnsureIniFolder(const QString& iniPath);
// Shows that a settings file could not be written. Every saver here already
// says so when its write fails (a full disk, a read-only file or medium, a file
// that cannot be read); each file's failure is told once until a save of it
// succeeds again, so this adds nothing after a saver's own message.
void ShowSettingsWriteError(const QString& iniPath);
// At start: a settings file that cannot be read is set aside beside itself
// (IniFile::SetAsideUnreadable) and the user told where it is; one that cannot
// be moved is said too. Returns the set-aside file's path, empty when none.
QString SetAsideUnreadableSettingsFile(const QString& iniPath);
QString UnreadableSettingsSetAsideMessage(const QString& iniPath, const QString& aside);

// ---- Bindings: one key of a section and where its value lives ---------------------

enum class SettingKind {
    Switch,   // "1"/"0"
    Integer,  // whole number
    Decimal,  // number with "."
    Text,     // unchanged
    Index,    // item index of a radio group, combo box or colour box
};

// One key. The value lives in a control of a window (found by object name, the
// window itself when `control` is empty) or in a text field of the state record.
//
// Without `property` the control's own value is used: a check box's or radio
// button's state (Switch), the item index of a TRadioGroup, TColorBox or combo box
// (Index), the text of a line edit or combo box (Text), a spin box's value. With
// `property`: "left", "top", "width", "height" (geometry), "visible", "fontSize",
// "column:N" (width of column N of a table view), or any Qt property of the object.
struct SettingBinding {
    QString section;
    QString key;
    QString control;
    QString property;
    SettingKind kind = SettingKind::Text;
    QString defaultValue;  // in the file's notation
    QString Tbrevant_setting::*stateField = nullptr;
    bool suffixed = false;  // the section name takes the caller's suffix (print)
};

// The section a binding reads and writes for a suffix.
QString BindingSection(const SettingBinding& binding, const QString& suffix = QString());
// The key's value in the file's notation; the default when missing or unreadable.
QString ReadBindingValue(const platform::IniFile& ini, const SettingBinding& binding,
                         const QString& suffix = QString());
void WriteBindingValue(platform::IniFile& ini, const SettingBinding& binding, const QString& value,
                       const QString& suffix = QString());

// The value where the binding says, in the file's notation; nullopt when the
// window has no such control (its key is then left as it is in the file).
std::optional<QString> TakeBindingValue(const QWidget& window, const SettingBinding& binding);
// Puts a value (file notation) where the binding says. Item indices follow the
// control: a radio group clamps an index past its last item to the last one and
// selects nothing below 0; a combo or colour box selects nothing outside its list.
// False when the window has no such control.
bool PutBindingValue(QWidget& window, const SettingBinding& binding, const QString& value);

// Every binding read from the file into the window, in table order.
void LoadBindings(const platform::IniFile& ini, std::span<const SettingBinding> bindings, QWidget& window,
                  const QString& suffix = QString());
// Every binding written from the window (a missing control leaves its key alone).
void SaveBindings(platform::IniFile& ini, std::span<const SettingBinding> bindings, const QWidget& window,
                  const QString& suffix = QString());

// ---- Main window: sections "作業環境" and "ミニマップ" ------------------------------

// The main window's own keys, in load order. The main window applies them itself.
struct TMainWindowSettings {
    bool moveRecordWhenClickElement = true;  // ckMoveRecordWhenClickElement
    bool minimapPanelVisible = false;        // PanelMinimap
    bool mutexFlg = true;                    // read only; the options window writes it
    QString jumpCurrentLayerScale = QStringLiteral("1:500");  // cmbJunpCurrentLayerScale
    int legendLayerWidth = 100;              // GIS_ControlLegendLayer
    int legendLayerHeight = 500;
    int leftSideMenuWidth = 250;             // PanelLeftSideMenu
    int legendPageHeight = 300;              // PageControlProjectLegend
    int formWidth = 1280;
    int formHeight = 1024;
    int formLeft = 0;
    int formTop = 0;
    int minimapWidth = 200;                  // GISminimap
    int minimapHeight = 140;
    int legendPage = 0;                      // 0 レイヤー, 1 グループ, 2 プロジェクト
    bool leftSideMenuShown = true;           // "ON" in any letter case
    bool currentLayerDataPanelShown = false; // exactly "ON"
    std::array<int, 4> searchColumnWidths{50, 70, 30, 80};  // ListViewSearch
    std::array<int, 3> aggregateColumnWidths{80, 30, 65};   // ListViewAggregate
    QString mutexName = QStringLiteral("GIS Brevant");      // read only, like mutexFlg
    int doWhenDoubleClick = 2;               // cmbDoWhenDoubleClick
};

// nullopt when no file exists at the path (the main window then keeps its designed
// layout). Also sets LANGUAGE and ORBSTARTCOUNT ("PS") of the state record.
std::optional<TMainWindowSettings> LoadMainWindowSettings(const QString& iniPath);
// Writes every key but the two single-instance keys, with LANGUAGE and
// ORBSTARTCOUNT from the state record. The caller decides what the data panel
// shows (the close hides it first, so that "OFF" is stored).
bool SaveMainWindowSettings(const QString& iniPath, const TMainWindowSettings& settings);

// ---- Options window ------------------------------------------------------------------

// Reads every option into the options window's controls (a missing file gives the
// defaults), pushes the options that take effect while loading into the main
// window and viewer, and ends with ApplySettings.
void LoadAppSettings(const QString& iniPath, TfrmSettings& form);
// Writes every option; on the way sets the toolbar text mode and the viewer's
// automatic styling from the dialog.
bool SaveAppSettings(const QString& iniPath, TfrmSettings& form);

// ---- 3D view: section "３次元ビュー" ------------------------------------------------

// The 3D view's keys. The 3D controller applies them to the 3D viewer and its own
// controls; scales of 0 mean "keep the viewer's current scale".
struct T3DViewSettings {
    int shadowsLevel = 0;
    double scaleZ = 0;
    double scaleM = 0;
    double scale = 0;
    bool xyzLine = false;          // ck3dXYZLine and the reference-point display
    bool lightVector = true;
    bool showVectorEdges = true;
    bool showDemTexture = true;
    bool showWireframe = false;
    bool vectorSimplification = true;
    bool showLights = false;
    bool showLabels = true;
    bool fastMode = true;          // ckFastMode
    bool advNavigation = true;     // ckBasicRotatemode shows the opposite
    int formTop = 0;
    int formLeft = 0;
    int mode = 0;                  // cbx3DMode
    bool relationPanorama = true;  // ckRelationPanorama
};

T3DViewSettings Load3DViewSettings(const QString& iniPath);
bool Save3DViewSettings(const QString& iniPath, const T3DViewSettings& settings);

// ---- Tool windows --------------------------------------------------------------------
//
// Each loader reads its section into the window's controls (named as the window
// names them); each saver writes exactly the keys its loader reads. A control the
// window does not have is skipped, and its key stays in the file as it was.
// Windows whose section is used only while the user has a settings file load and
// save nothing without one (NewElement, CreateViewBox, PanoMain, ModifyLabel);
// ActiveGrid and Project read the fallback INI beside the program while there is
// none. The conditions on when a window loads (a selected legend layer, layers in
// the viewer, filled lists) are the window's to check before it calls.

// Which keys a tool window keeps, for the loaders below and for tests.
enum class SectionRule { Always, OnlyWhenFileExists, FallbackWhenMissing };
struct TWindowSettingsLayout {
    QString window;  // the form class without "Tfrm"
    std::vector<SettingBinding> keys;
    SectionRule rule = SectionRule::Always;
};

// The printer and paper of the print window, handed to and taken from the printer
// settings by the print window.
struct TPrinterPaperSettings {
    QString formName = QStringLiteral("A4");  // "紙の種類"
    int paperSizeFlag = 0;
    int orientation = 0;
    int printerIndex = -1;                    // -1 the default printer
};

// Print: the section "印刷設定" + suffix ("" from the main window, "GISExtra" from
// the extra view); the highlight switch always lives in "印刷設定".
TPrinterPaperSettings LoadPrintSettings(const QString& iniPath, const QString& suffix, QWidget& frmPrint);
bool SavePrintSettings(const QString& iniPath, const QString& suffix, const QWidget& frmPrint,
                       const TPrinterPaperSettings& paper);

// GMSync: the four start values (API key, latitude, longitude, zoom) are read into
// the state record first; the window's own keys are read only when all four are
// set. False when they are not (the window then tells the user and stays empty).
bool LoadGMSyncSettings(const QString& iniPath, QWidget& frmGMSync);
bool SaveGMSyncSettings(const QString& iniPath, const QWidget& frmGMSync);
// The four start values from the state record.
bool SaveGMSyncDefaults(const QString& iniPath);

// Element selection: after loading, bbtnModifyElement is shown as the option
// radiogrpSelectElementMofityDisplay says (the window then lays itself out).
void LoadSelectElementSettings(const QString& iniPath, QWidget& frmSelectElement);
bool SaveSelectElementSettings(const QString& iniPath, const QWidget& frmSelectElement);

void LoadTakeoutDataFromMobileSettings(const QString& iniPath, QWidget& form);
bool SaveTakeoutDataFromMobileSettings(const QString& iniPath, const QWidget& form);
// The snap window shows itself when it was shown at the last save.
void LoadSnapSettings(const QString& iniPath, QWidget& form);
bool SaveSnapSettings(const QString& iniPath, const QWidget& form);
void LoadNewElementSettings(const QString& iniPath, QWidget& form);
bool SaveNewElementSettings(const QString& iniPath, const QWidget& form);
void LoadActiveGridSettings(const QString& iniPath, QWidget& form);
bool SaveActiveGridSettings(const QString& iniPath, const QWidget& form);
void LoadCheckNodeSettings(const QString& iniPath, QWidget& form);
bool SaveCheckNodeSettings(const QString& iniPath, const QWidget& form);
void LoadSearchElementSettings(const QString& iniPath, QWidget& form);
bool SaveSearchElementSettings(const QString& iniPath, const QWidget& form);
void LoadExportPixelStoreSettings(const QString& iniPath, QWidget& form);
bool SaveExportPixelStoreSettings(const QString& iniPath, const QWidget& form);
void LoadSymbolPictureSettings(const QString& iniPath, QWidget& form);
bool SaveSymbolPictureSettings(const QString& iniPath, const QWidget& form);
void LoadProjectSettings(const QString& iniPath, QWidget& form);
bool SaveProjectSettings(const QString& iniPath, const QWidget& form);
void LoadGISDsetModifySettings(const QString& iniPath, QWidget& form);
bool SaveGISDsetModifySettings(const QString& iniPath, const QWidget& form);
void LoadJuncSettings(const QString& iniPath, QWidget& form);
bool SaveJuncSettings(const QString& iniPath, const QWidget& form);
void LoadLinkLineSettings(const QString& iniPath, QWidget& form);
bool SaveLinkLineSettings(const QString& iniPath, const QWidget& form);
void LoadTransFormSettings(const QString& iniPath, QWidget& form);
bool SaveTransFormSettings(const QString& iniPath, const QWidget& form);
// "APIキー" goes to and comes from GOOGLEGEOCODING_APIKEY of the state record.
void LoadGoogleGeoCodingSettings(const QString& iniPath, QWidget& form);
bool SaveGoogleGeoCodingSettings(const QString& iniPath, const QWidget& form);
void LoadColorPropertySettings(const QString& iniPath, QWidget& form);
bool SaveColorPropertySettings(const QString& iniPath, const QWidget& form);
void LoadLayerExportSettings(const QString& iniPath, QWidget& form);
bool SaveLayerExportSettings(const QString& iniPath, const QWidget& form);
void LoadComputeDistanceSettings(const QString& iniPath, QWidget& form);
bool SaveComputeDistanceSettings(const QString& iniPath, const QWidget& form);
void LoadCreateKebaSettings(const QString& iniPath, QWidget& form);
bool SaveCreateKebaSettings(const QString& iniPath, const QWidget& form);
void LoadCreateSmartStyleSettings(const QString& iniPath, QWidget& form);
bool SaveCreateSmartStyleSettings(const QString& iniPath, const QWidget& form);
// Five of its keys live in the section "スマートスタイル作成".
void LoadCreateLIDARProjectSettings(const QString& iniPath, QWidget& form);
bool SaveCreateLIDARProjectSettings(const QString& iniPath, const QWidget& form);
void LoadCreateViewBoxSettings(const QString& iniPath, QWidget& form);
bool SaveCreateViewBoxSettings(const QString& iniPath, const QWidget& form);
void LoadSplitPolygonSettings(const QString& iniPath, QWidget& form);
bool SaveSplitPolygonSettings(const QString& iniPath, const QWidget& form);
void LoadCreatePolygonSettings(const QString& iniPath, QWidget& form);
bool SaveCreatePolygonSettings(const QString& iniPath, const QWidget& form);
void LoadCentroidSettings(const QString& iniPath, QWidget& form);
bool SaveCentroidSettings(const QString& iniPath, const QWidget& form);
void LoadPolMergeSettings(const QString& iniPath, QWidget& form);
bool SavePolMergeSettings(const QString& iniPath, const QWidget& form);
void LoadCheckTwistSettings(const QString& iniPath, QWidget& form);
bool SaveCheckTwistSettings(const QString& iniPath, const QWidget& form);
void LoadMarkingXYSettings(const QString& iniPath, QWidget& form);
bool SaveMarkingXYSettings(const QString& iniPath, const QWidget& form);
void LoadMovaSettings(const QString& iniPath, QWidget& form);
bool SaveMovaSettings(const QString& iniPath, const QWidget& form);
void LoadCreateHolePolygonSettings(const QString& iniPath, QWidget& form);
bool SaveCreateHolePolygonSettings(const QString& iniPath, const QWidget& form);
void LoadInfoElementSettings(const QString& iniPath, QWidget& form);
bool SaveInfoElementSettings(const QString& iniPath, const QWidget& form);
void LoadOverlapSettings(const QString& iniPath, QWidget& form);
bool SaveOverlapSettings(const QString& iniPath, const QWidget& form);
void LoadKivoGetLatLonSettings(const QString& iniPath, QWidget& form);
bool SaveKivoGetLatLonSettings(const QString& iniPath, const QWidget& form);
// The radar and controller visibility are the properties "radarVisible" and
// "controllerVisible" of the window's panorama control "Pano".
void LoadPanoMainSettings(const QString& iniPath, QWidget& form);
bool SavePanoMainSettings(const QString& iniPath, const QWidget& form);
void LoadSubSettings(const QString& iniPath, QWidget& form);
bool SaveSubSettings(const QString& iniPath, const QWidget& form);
void LoadConvertSHPDBFLabelSettings(const QString& iniPath, QWidget& form);
bool SaveConvertSHPDBFLabelSettings(const QString& iniPath, const QWidget& form);
void LoadModifyLabelSettings(const QString& iniPath, QWidget& form);
bool SaveModifyLabelSettings(const QString& iniPath, const QWidget& form);
void LoadRapidClipSettings(const QString& iniPath, QWidget& form);
bool SaveRapidClipSettings(const QString& iniPath, const QWidget& form);
void LoadKivoKaikouSettings(const QString& iniPath, QWidget& form);
bool SaveKivoKaikouSettings(const QString& iniPath, const QWidget& form);
void LoadKivoKaikouKyotaiSettings(const QString& iniPath, QWidget& form);
bool SaveKivoKaikouKyotaiSettings(const QString& iniPath, const QWidget& form);

// The generic pair behind the routines above, for a window found by layout.window.
void LoadWindowSettings(const TWindowSettingsLayout& layout, const QString& iniPath, QWidget& form);
bool SaveWindowSettings(const TWindowSettingsLayout& layout, const QString& iniPath, const QWidget& form);
