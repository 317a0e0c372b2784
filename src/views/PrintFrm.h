#pragma once
// The print window "印刷" (`frmPrint`): prints the main viewer or the extra view
// (by `callfrom`) through a page template, to a modal preview or to PDF, and
// owns the print-area mode (views/PrintArea.h) and its one-polygon shapefile.
//
// The window is made once at start (CreatePrintWindowAtStart) and lives for the
// whole run; closing it hides it and saves its settings section ("印刷設定",
// with the suffix "GISExtra" for the extra view). UI thread only.

#include "kernel/GisTypes.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TRadioGroup;

// ---- routines of the window that work without it

// The scale text as a ratio: "1/500" and "1:500" give 0.002; a "/" or ":" text
// whose two fields are not integers 1/1000; any other text read as a decimal
// number (the locale's separator), or 0.001 when it is not one.
double ParsePrintScale(const QString& text);

// Delphi FormatDateTime patterns (yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s,
// zzz; "m" right after an hour is minutes; quoted parts as they stand).
QString FormatPrintDateTime(const QString& pattern, const QDateTime& when);

// The clock of the date macro (tests fix it); an empty one restores the system clock.
void SetPrintClock(std::function<QDateTime()> clock);

// One field macro: the text before the first "@", the field value of the shape
// named between "=" and the last "@" after it, and the text after that "@".
QString ExpandFieldMacro(const QString& text, const TGIS_Shape* shape);

// The extent modes of "印刷範囲基準の設定".
enum class TPrintExtentMode { Whole = 0, Layer = 1, Coordinates = 2, Visible = 3 };

// Where the extra view's viewer and status bar are: the extra view window
// (views/ExtraView.h) unless a link is set (tests set their own).
struct TPrintViewLink {
    std::function<TGIS_ViewerWnd*()> viewer;
    std::function<void(const QString&)> status; // panel 1
};
void SetPrintExtraView(TPrintViewLink link);
TGIS_ViewerWnd* PrintExtraViewer();
// Panel 1 of the status bar of the viewer's window (the main window's for the
// main viewer, else the extra view's).
void SetPrintAreaStatus(const TGIS_ViewerWnd* viewer, const QString& text);

class TfrmPrint : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString callfrom MEMBER callfrom)

public:
    explicit TfrmPrint(QWidget* parent = nullptr);
    ~TfrmPrint() override;

    QString callfrom = QStringLiteral("GIS");

    // The viewer `callfrom` names: the main viewer for "GIS", else the extra view's.
    TGIS_ViewerWnd* PrintViewer() const;
    // Writes a print-area prompt to the status bar of the viewer `callfrom` names.
    void SetPrintStatus(const QString& text) const;

    QString ExpandPrintMacros(const QString& text) const;
    // The area to print in a mode; false (with the layer warning shown) when the
    // named layer of mode 1 is not among the viewer's vector layers.
    bool ResolvePrintExtent(TGIS_ViewerWnd& viewer, TPrintExtentMode mode, const QString& missingLayerWarning,
                            TGIS_Extent& extent) const;
    // The four coordinate boxes; a box that is not a number reads as 0 (all four
    // 0 as the print's extent when any of them is not a number).
    TGIS_Extent TypedExtent() const;

    void PrintPreview(TGIS_ViewerWnd& viewer, TPrintExtentMode mode);
    void PrintToPdf(TGIS_ViewerWnd& viewer, TPrintExtentMode mode);
    bool SavePrintAreaShape(const QString& path, QString* error = nullptr) const;
    // "マウスで指定": the print-area mode on the viewer `callfrom` names.
    void StartPrintAreaMode();

    Q_INVOKABLE void FillPrintLayerCombo();
    Q_INVOKABLE void LoadPrintSettings(const QString& iniPath, const QString& suffix);
    // False when the file could not be written.
    Q_INVOKABLE bool SavePrintSettings(const QString& iniPath, const QString& suffix);
    Q_INVOKABLE void UpdatePrintExtentControls();
    // The visible extent of the viewer in the four coordinate boxes ("%.3f").
    void ShowVisibleExtent(TGIS_ViewerWnd& viewer);
    // What the window says under the scale when the frame of the template at
    // that scale holds only part of the extent of a mode (with the scale that
    // would hold it all); empty when it all fits or nothing can be laid out.
    QString PrintScaleNote(TGIS_ViewerWnd& viewer, TPrintExtentMode mode) const;
    void UpdatePrintScaleNote();
    // Opening from a viewer: callfrom, the layer list of the main viewer, the
    // section of that viewer, the extent controls, shown.
    void OpenFrom(const QString& from);

    // Controls (names as the settings file binds them).
    QLineEdit* editTemplateFname = nullptr;
    QPushButton* bbtnSelectPrintTemplate = nullptr;
    QPushButton* bbtnPrintTemplateDesigner = nullptr;
    QComboBox* cmbScale = nullptr;
    QLabel* lblScaleNote = nullptr;
    TRadioGroup* radiogrpPrintCentroid = nullptr;
    QGroupBox* grpTargetExtentLayer = nullptr;
    QComboBox* cmbPrintCentroidLayer = nullptr;
    QGroupBox* grpTargetExtent = nullptr;
    QLineEdit* editXmin = nullptr;
    QLineEdit* editYmin = nullptr;
    QLineEdit* editXmax = nullptr;
    QLineEdit* editYmax = nullptr;
    QPushButton* bbtnSelectByMouseDrag = nullptr;
    QPushButton* bbtnSaveToShapePrintArea = nullptr;
    QLineEdit* editText[9] = {}; // 1..8
    QCheckBox* ckOffHighLightElement = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnOutputPDF = nullptr;
    QPushButton* bbtnSetupPDFPrinter = nullptr;
    QPushButton* bbtnSettingPrint = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The window's height follows the controls its mode shows, kept on the screen.
    void fitHeightToContents();
    void selectTemplate();
    void openDesigner();
    void saveAreaShape();
    void fillTemplate(class TGIS_TemplatePrint& print, TGIS_ViewerWnd& viewer, const QString& path,
                      const TGIS_Extent& extent) const;
    TPrintExtentMode extentMode() const;
    bool extentOf(TGIS_ViewerWnd& viewer, TPrintExtentMode mode, TGIS_Extent& extent) const;
    void refreshBeforePrint(TGIS_ViewerWnd& viewer, TPrintExtentMode mode);
    std::unique_ptr<class TGIS_TemplatePrint> m_designerTemplate; // Ptemplate
};

// The window, made at start; null before.
extern QPointer<TfrmPrint> frmPrint;
// Makes the window (owner: the main window) and registers "frmPrint" and the
// routines "ShowPrintDialog" (callfrom) and "SavePrintSettings" (suffix).
TfrmPrint* CreatePrintWindowAtStart(QWidget* owner);
// The function-key action "印刷": callfrom "GIS", the layer list, shown.
void ShowPrintWindowFromKey();
