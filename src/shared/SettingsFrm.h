#pragma once
// The options window frmSettings (caption "設定"). It is at the same time the
// dialog in which the user sets the options and the store from which the whole
// program reads them: it lives for the whole run, and every part reads an option
// straight from its control (frmSettings->editHiliteWeight->text()). The keys of
// the settings file and their defaults are the bindings of envbindings; the
// controls start with those defaults.
//
// Life: the program creates the window and loads the saved values into it
// (LoadSavedValues) before the main window's creation runs the start-up
// commands, hands it its targets (setTargets), then calls FormCreate (load the
// options, apply them) and, at the end of the
// run, FormDestroy (save them) before it deletes the window. Closing the window
// does not save. The window does not own its targets; they must outlive it or be
// reset with setTargets({}).
//
// UI thread only.

#include "shared/SettingsTargets.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TColorBox;
class TRadioGroup;

class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* parent = nullptr);
    ~TfrmSettings() override;

    void setTargets(const TSettingsTargets& targets) { m_targets = targets; }
    const TSettingsTargets& targets() const { return m_targets; }

    // Fills the renderer and style lists, loads the options (the per-user file,
    // else the fallback INI beside the program, else the defaults), loads the
    // map-tip table, links the project's database table, applies the options and
    // shows or hides the main menu.
    void FormCreate();
    // Only the saved values into the controls (the same file as FormCreate),
    // nothing applied: the program's start-up commands read their options from
    // here before the main window and its viewer are handed over.
    void LoadSavedValues();
    // Saves the options to the per-user file; tells the user when that fails.
    bool FormDestroy();

    // Pushes the options into the main window, its viewer, the kernel and this
    // window's own layout. A highlight colour, width or transparency that does not
    // parse is replaced by its default and the user is told once per bad value.
    void ApplySettings();
    // The item index of radiogrpShpPolPattern when it is 1 to 7, otherwise 0.
    int GetDefaultPolygonPattern() const;

    // What the loader pushes out right after reading (then ApplySettings), and what
    // the saver sets on the way; LoadAppSettings and SaveAppSettings call these.
    void ApplyLoadedOptions();
    void ApplySavedOptions();

    // While one exists, handlers that reach outside this window stay quiet (values
    // put into the controls by the loader are not user actions).
    class LoadingGuard {
    public:
        explicit LoadingGuard(TfrmSettings& form) : m_form(form) { ++m_form.m_loading; }
        ~LoadingGuard() { --m_form.m_loading; }
        LoadingGuard(const LoadingGuard&) = delete;
        LoadingGuard& operator=(const LoadingGuard&) = delete;

    private:
        TfrmSettings& m_form;
    };

    // The file and folder dialogs of the window. The built-in chooser is
    // QFileDialog; it cancels without showing anything when BREVANT_NONINTERACTIVE=1.
    // Tests install one that answers. An empty result is a cancel.
    struct FileRequest {
        bool folder = false;
        QString title;
        QString filter;
        QString startFolder;
    };
    using FileChooser = std::function<QString(const FileRequest& request, QWidget* parent)>;
    static FileChooser setFileChooser(FileChooser chooser);

    // The 34 action words the function-key combos offer.
    static const QStringList& functionKeyActions();
    // The renderer name listed when there is no viewer to ask.
    static QString defaultRendererName();

    QTabWidget* PageControl1 = nullptr;

    // Page "表示とスタイル"
    TRadioGroup* radiogrpScreenColor = nullptr;
    TRadioGroup* radiogrpShpPolPattern = nullptr;
    TRadioGroup* radiogrpSetShapeColor = nullptr;
    QLineEdit* editSetShapeColor = nullptr;
    QPushButton* bbtnSelectSetShapeColor = nullptr;
    QLineEdit* editHiliteColor = nullptr;
    QPushButton* bbtnSetHiliteColor = nullptr;
    QLineEdit* editHiliteWeight = nullptr;
    QLineEdit* editHiliteTransparency = nullptr;
    QCheckBox* ckHiliteOnlyOutline = nullptr;
    QLineEdit* editGUIScale = nullptr;
    TRadioGroup* radiogrpLegendMode = nullptr;
    TRadioGroup* radiogrpSelectElementMofityDisplay = nullptr;
    TRadioGroup* radiogrpFormMainTitle = nullptr;
    QLineEdit* editTitleOfLeftTop = nullptr;
    QLineEdit* editTitleOfRightBottom = nullptr;
    QCheckBox* ckGISViewerAnimation = nullptr;
    QComboBox* cmbRenderer = nullptr;
    QCheckBox* ckTiledPaint = nullptr;
    QLineEdit* editDelayGIS = nullptr;
    QLineEdit* editProjectManual = nullptr;
    QCheckBox* ckDisplayToolbarLegendLayer = nullptr;
    QCheckBox* ckDisplayToolbarLegendGroup = nullptr;
    QLineEdit* editMaptiptable = nullptr;
    QPushButton* bbtnSelectMaptipTable = nullptr;
    QLineEdit* editBaseplaneBackGroundColor = nullptr;
    QPushButton* bbtnBaseplaneBackgroundColor = nullptr;
    QLineEdit* editBasePlaneGridColor = nullptr;
    QPushButton* bbtnBasePlaneGridColor = nullptr;
    QLineEdit* editEdgeColor = nullptr;
    QPushButton* bbtnEdgeColor = nullptr;
    QLineEdit* editUniverseColor = nullptr;
    QPushButton* bbtnUniverseColor = nullptr;
    QCheckBox* ckUseBasePlane = nullptr;
    QCheckBox* ck3DViewRestriction = nullptr;
    QCheckBox* ckUseCustom3dCoords = nullptr;
    QGroupBox* grp3dCustomCoords = nullptr;
    QLineEdit* edit3dReferencePointX = nullptr;
    QLineEdit* edit3dReferencePointY = nullptr;
    QLineEdit* edit3dReferencePointZ = nullptr;
    QPushButton* bbtnReset3dReferencePoint = nullptr;
    QLineEdit* edit3dCameraPosX = nullptr;
    QLineEdit* edit3dCameraPosY = nullptr;
    QLineEdit* edit3dCameraPosZ = nullptr;
    QPushButton* bbtnSet3dCameraPosToDefault = nullptr;
    QLineEdit* edit3dCameraRotX = nullptr;
    QLineEdit* edit3dCameraRotY = nullptr;
    QLineEdit* edit3dCameraRotZ = nullptr;
    QPushButton* bbtnSetCameraRotToDefault = nullptr;
    QComboBox* cmbReferenceMode = nullptr;
    TRadioGroup* radiogrpLegendDrawStyle = nullptr;
    QLineEdit* editSelectMultiHiliteLineWidth = nullptr;
    QComboBox* cmbSelectMultiHilitePattern = nullptr;
    TColorBox* colorboxSelectMultiHiliteOut = nullptr;
    TColorBox* colorboxSelectMultiHiliteIn = nullptr;
    QLineEdit* editSelectMultiHiliteTransparency = nullptr;
    QCheckBox* ckGISAutoStyle = nullptr;
    QComboBox* cmbFormStyle = nullptr;

    // Page "動作"
    QLineEdit* editRateZoomin = nullptr;
    QLineEdit* editRateZoomout = nullptr;
    QLineEdit* editRateZoomin3d = nullptr;
    QLineEdit* editRateZoomout3d = nullptr;
    QRadioButton* radiobtnZoomOutSatto = nullptr;
    QRadioButton* radiobtnZoomOutJIwatto = nullptr;
    TRadioGroup* radiogrpWheelZoom = nullptr;
    QLineEdit* editLocatePrec = nullptr;
    QLineEdit* editLocatePrecEx = nullptr;
    TRadioGroup* radiogrpSelectElementJudgeCurrentGroup = nullptr;
    TRadioGroup* radiogrpSelectElementType = nullptr;
    TRadioGroup* radiogrpDoubleClickGISWindow = nullptr;
    QCheckBox* ckHideMainMenu = nullptr;
    QLineEdit* editProjectLinkField = nullptr;
    QLineEdit* editProjectLinkMenuCaption = nullptr;
    QCheckBox* ckCheckProjectFile = nullptr;
    TRadioGroup* radiogrpUpdateTTKSTYLE = nullptr;
    QCheckBox* ckRecordViewExtent = nullptr;
    QComboBox* cmbPlaceOfProgressForm = nullptr;
    QLineEdit* editAutoExecAfterReadProject = nullptr;
    QLineEdit* editDisplayDecimalColumns = nullptr;
    TRadioGroup* radiogrpMultiUserMode = nullptr;
    QCheckBox* ckStopDoubleStart = nullptr;
    QLineEdit* editStopDoubleStartTitle = nullptr;

    // Page "編集"
    QCheckBox* ckAllowModifyShape = nullptr;
    QCheckBox* ckAllowModifyAttr = nullptr;
    QCheckBox* ckAllowLegendParams = nullptr;
    QLineEdit* editSnapMargin = nullptr;
    QLineEdit* editSnapGridspace = nullptr;
    QLineEdit* editSymAddRotate = nullptr;
    QLineEdit* editNewElementSaveFolder = nullptr;
    QPushButton* bbtnNewElementSaveFolder = nullptr;
    QCheckBox* ckSaveRightAwayNewelement = nullptr;

    // Page "キーとボタン": the function keys (the SHIFT set is the keys with Ctrl held)
    QComboBox* cmbKeyF1 = nullptr;
    QComboBox* cmbKeyF2 = nullptr;
    QComboBox* cmbKeyF3 = nullptr;
    QComboBox* cmbKeyF4 = nullptr;
    QComboBox* cmbKeyF5 = nullptr;
    QComboBox* cmbKeyF6 = nullptr;
    QComboBox* cmbKeyF7 = nullptr;
    QComboBox* cmbKeyF8 = nullptr;
    QComboBox* cmbKeyF9 = nullptr;
    QComboBox* cmbKeyF10 = nullptr;
    QComboBox* cmbKeyF11 = nullptr;
    QComboBox* cmbKeyF12 = nullptr;
    QComboBox* cmbKeySHIFTF1 = nullptr;
    QComboBox* cmbKeySHIFTF2 = nullptr;
    QComboBox* cmbKeySHIFTF3 = nullptr;
    QComboBox* cmbKeySHIFTF4 = nullptr;
    QComboBox* cmbKeySHIFTF5 = nullptr;
    QComboBox* cmbKeySHIFTF6 = nullptr;
    QComboBox* cmbKeySHIFTF7 = nullptr;
    QComboBox* cmbKeySHIFTF8 = nullptr;
    QComboBox* cmbKeySHIFTF9 = nullptr;
    QComboBox* cmbKeySHIFTF10 = nullptr;
    QComboBox* cmbKeySHIFTF11 = nullptr;
    QComboBox* cmbKeySHIFTF12 = nullptr;
    // The combo of F1..F12 (n 1..12), plain or with the modifier; nullptr out of range.
    QComboBox* functionKeyCombo(int n, bool withModifier) const;
    // ... and the view-panel buttons
    QCheckBox* ckViewBtnSelectElement = nullptr;
    QCheckBox* ckViewbtnZoomin = nullptr;
    QCheckBox* ckViewbtnZoomout = nullptr;
    QCheckBox* ckViewbtnZoom = nullptr;
    QCheckBox* ckViewbtnZoomEx = nullptr;
    QCheckBox* ckViewbtnZoomfull = nullptr;
    QCheckBox* ckViewbtnPan = nullptr;
    QCheckBox* ckViewbtn3d = nullptr;
    QCheckBox* ckViewbtnSearch = nullptr;
    QCheckBox* ckViewbtnAp = nullptr;
    QCheckBox* ckViewbtnPrint = nullptr;
    QCheckBox* ckViewbtnDp = nullptr;
    QCheckBox* ckViewbtnUndo = nullptr;
    QCheckBox* ckViewbtnRedo = nullptr;
    QCheckBox* ckViewbtnNewElement = nullptr;
    QCheckBox* ckRefreshAll = nullptr;
    QCheckBox* ckRefreshTop = nullptr;
    QCheckBox* ckRefreshBase = nullptr;
    QRadioButton* radiobtnViewbtnIconText = nullptr;
    QRadioButton* radiobtnViewbtnIcon = nullptr;

    // Page "検索"
    QLineEdit* editPriorityLayerNameForSearch = nullptr;
    QLineEdit* editPriorityFieldNameForSearch = nullptr;
    QComboBox* cmbJoken = nullptr;
    TRadioGroup* radiogrpActionAfterDoubleCrickForSearchResult = nullptr;
    TRadioGroup* radiogrpActionAfterSingleCrickForSearchResult = nullptr;
    QLineEdit* editAskDPElemCount = nullptr;

    // Page "航空写真": set 1, then set 2 (suffix 2)
    QLineEdit* editAutoRasterLayer = nullptr;
    QLineEdit* editAutoRasterField = nullptr;
    QLineEdit* editAutoRasterReadFolder = nullptr;
    QPushButton* bbtnSelectAutoRasterReadFolder = nullptr;
    QComboBox* cmbAutoRasterScale = nullptr;
    QComboBox* cmbAutoRasterSingleScale = nullptr;
    QComboBox* cmbAutoRasterFileExt = nullptr;
    QCheckBox* ckClearAutoRaster = nullptr;
    QCheckBox* ckRasterAutoDisplayByViewExtent = nullptr;
    QLineEdit* editTransparency = nullptr;
    QLineEdit* editPixelRed = nullptr;
    QLineEdit* editPixelGreen = nullptr;
    QLineEdit* editPixelBlue = nullptr;
    QLineEdit* editPixelZone1 = nullptr;
    QLineEdit* editPixelZone2 = nullptr;
    QCheckBox* ckDisplayToLegend = nullptr;
    QLineEdit* editAutoRasterLayer2 = nullptr;
    QLineEdit* editAutoRasterField2 = nullptr;
    QLineEdit* editAutoRasterReadFolder2 = nullptr;
    QPushButton* bbtnSelectAutoRasterReadFolder2 = nullptr;  // has no action
    QComboBox* cmbAutoRasterScale2 = nullptr;
    QComboBox* cmbAutoRasterSingleScale2 = nullptr;
    QComboBox* cmbAutoRasterFileExt2 = nullptr;
    QCheckBox* ckClearAutoRaster2 = nullptr;
    QCheckBox* ckRasterAutoDisplayByViewExtent2 = nullptr;
    QLineEdit* editTransparency2 = nullptr;
    QLineEdit* editPixelRed2 = nullptr;
    QLineEdit* editPixelGreen2 = nullptr;
    QLineEdit* editPixelBlue2 = nullptr;
    QLineEdit* editPixelZone2_1 = nullptr;
    QLineEdit* editPixelZone2_2 = nullptr;
    QCheckBox* ckDisplayToLegend2 = nullptr;

    // Page "外部リレーション"
    QLineEdit* editDBLinkLayer1 = nullptr;
    QLineEdit* editDBLinkPrimalkey1 = nullptr;
    QLineEdit* editDBLinkMDBFname1 = nullptr;
    QPushButton* bbtnDBLinkMDBFname = nullptr;
    QLineEdit* editDBLinkTable1 = nullptr;
    QLineEdit* editDBLinkField1 = nullptr;
    QCheckBox* ckGaibuApp = nullptr;
    QGroupBox* grpboxGaibuApp = nullptr;
    TRadioGroup* radiogrpSendDataConvert = nullptr;
    QGroupBox* gboxGaibuApp = nullptr;
    QLineEdit* editGaibuApp = nullptr;
    QPushButton* bbtnGaibuApp = nullptr;
    QGroupBox* gboxGaibuAppExt = nullptr;
    QLineEdit* editGaibuReadDataExt = nullptr;
    QGroupBox* gboxGaibuAppDataFolder = nullptr;
    QLineEdit* editGaibuReadDir = nullptr;
    QPushButton* BitBtn1 = nullptr;
    TRadioGroup* radiogrpOpenFilingIfNoApp = nullptr;
    QGroupBox* gboxDDE = nullptr;
    QLineEdit* editDDEAppname = nullptr;
    QLineEdit* editDDETopic = nullptr;
    QLineEdit* editDDECommand = nullptr;
    QLineEdit* editQuickRelationFieldName = nullptr;
    QLineEdit* editQuickRelationDisplayName = nullptr;
    QLineEdit* editActiveGridTable = nullptr;
    QPushButton* bbtnActiveGridTable = nullptr;
    QCheckBox* ckOpenActiveGrid = nullptr;

    // Page "外部フォーマット"
    QLineEdit* editLASSmartSize = nullptr;
    QComboBox* cmbLASOpenmode = nullptr;
    QCheckBox* ckCityGMLInverse = nullptr;
    QCheckBox* ckCreateCityGmlPRJ = nullptr;
    TRadioGroup* radiogrpModeReadVrx = nullptr;
    TRadioGroup* radiogrpModeReadNif2 = nullptr;
    TRadioGroup* radiogrpModeReadDM = nullptr;
    TRadioGroup* radiogrpDGNRtree = nullptr;
    QLineEdit* editDGNTEXTSIZE = nullptr;
    TRadioGroup* radiogrpVrxExportPointType = nullptr;
    QLabel* lblVrxCellnameOrFieldName = nullptr;
    QLineEdit* editVrxCellnameOrFieldName = nullptr;
    QLineEdit* editVrxKetasu = nullptr;

    // Page "その他"
    QLineEdit* editPrintTemplateDir = nullptr;
    QPushButton* bbtnPrintTemplateDir = nullptr;
    TRadioGroup* radiogrpMinimapProject = nullptr;
    QLineEdit* editMinimapProject = nullptr;
    QPushButton* bbtnMinimapProject = nullptr;
    QLineEdit* editMinimapAreaColor = nullptr;
    QPushButton* bbtnMinimapAreaColor = nullptr;
    QLineEdit* editMinimapAreaTransparent = nullptr;

protected:
    // FormClose: status panel 5 and ApplySettings.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPages();
    void connectHandlers();
    void pickColorInto(QLineEdit* edit);
    void chooseFileInto(QLineEdit* edit, const QString& title, const QString& filter, bool executable);
    void chooseFolderInto(QLineEdit* edit, const QString& title);
    void onHideMainMenuToggled(bool checked);
    bool loading() const { return m_loading > 0; }

    TSettingsTargets m_targets;
    int m_loading = 0;
    bool m_inHideMainMenu = false;
    QStringList m_lastHighlightProblems;
};

// The options window of the run (nullptr before it is created and after it is
// deleted): the most recently constructed TfrmSettings.
extern TfrmSettings* frmSettings;

// frmSettings->ApplySettings(), when the window exists.
void ApplySettings();
// frmSettings->GetDefaultPolygonPattern(), 0 without the window.
int GetDefaultPolygonPattern();

// Reads "r:g:b" (fields 1 to 3 split at ":", blanks around a field allowed).
// False when a field is not a whole number from 0 to 255; the outputs are then
// unchanged.
bool ParseColorText(int& red, int& green, int& blue, const QString& text);
// A kernel size text in words ("SIZE:1pt" -> "1 ポイント"); empty when it is not one.
QString SizeTextInWords(const QString& text);
// Asks for a colour (starting at the colour in text when it parses) and, when the
// user confirms, replaces text with "r:g:b" and returns true; a cancel leaves text
// as it is. While the colour dialog is open the options window is not kept on top.
bool PickColorText(QString& text);
// Replaces the colour dialog of PickColorText (tests install one that answers);
// returns the previous one. The built-in one is QColorDialog, which cancels
// without showing anything when BREVANT_NONINTERACTIVE=1. nullopt: cancelled.
using ColorTextPicker = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;
ColorTextPicker SetColorTextPicker(ColorTextPicker picker);
