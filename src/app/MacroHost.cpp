/*
 * Carries out macro commands by passing them on to free functions of other units, filling in what
 * a command line cannot supply: the main viewer, the legends and the global form pointers. Control
 * comes in through the object returned by MainMacroHost, and outcomes go back as return values,
 * warnings shown on the spot, or exceptions for the interpreter to report. The host holds no data
 * of its own, so what a call does depends on which windows exist at that moment. Some routines
 * throw without a main viewer or form, while others quietly do nothing.
 */
#include "app/MacroHost.h"

#include "app/AddLayerFromFile.h"
#include "app/AutoTerminate.h"
#include "app/CurrentShape.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/MainSmallForms.h"
#include "app/ProjectFile.h"
#include "data/selection/InfoElement.h"
#include "data/selection/SearchElement.h"
#include "data/selection/SelectElement.h"
#include "data/selection/SelectElementFrm.h"
#include "data/stores/SymbolPicture.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/SettingsFrm.h"
#include "shared/Unit_checkLengthZero.h"
#include "shared/Unit_config.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "shared/vrlibImage.h"
#include "tools/edit/DeleteElement.h"
#include "tools/edit/ProgressBoxFrm.h"
#include "tools/edit/PolygonMergeFrm.h"
#include "tools/input/ElementInput.h"
#include "tools/checks/TwistCheckFrm.h"
#include "tools/checks/OverlapFrm.h"
#include "tools/input/NewElementFrm.h"
#include "tools/edit/RotateLine.h"
#include "tools/edit/RotateSymbol.h"
#include "tools/edit/SplitShape.h"
#include "views/PrintFrm.h"

#include <QComboBox>

#include <stdexcept>

namespace {

// For routines that cannot work without a viewer: the exception ends the command and reaches the
// user as an error, so callers need no null test. ImportGridList and SaveLayerConfig call
// MainViewer() directly instead, because they treat a missing viewer as nothing to do or as false.
TGIS_ViewerWnd& mainViewer()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        throw std::runtime_error("no main window");
    return *viewer;
}

// The units that own these routines are not in this build yet; each throws so that
// the user learns that the command cannot run, instead of a silent 1.
[[noreturn]] void missing(const char* routine)
{
    throw TMacroRoutineMissing{QString::fromLatin1(routine)};
}

// Many methods share their name with the free function they call. The leading :: is essential
// there: without it, a call such as FindDataFile(name) would find the member itself and recurse
// without end.
class TMainMacroHost final : public IMacroHost {
public:
    // A file the kernel cannot read is told by name, as every other opener does.
    bool AddLayerFromFile(const QString& path) override
    {
        const AddLayerResult r = ::AddLayerFromFile(mainViewer(), frmMain ? frmMain->GIS_ControlLegendLayer : nullptr,
                                                    frmMain ? frmMain->GIS_ControlLegendGroup : nullptr, path);
        // The read failure is tested first, so at most one warning appears per call.
        if (r.failed)
            platform::showWarning(FileReadErrorMessage(path, r.error));
        // A command names a file that is not there: said, so that the one who
        // sent it learns why nothing opened.
        else if (r.missing)
            platform::showWarning(QStringLiteral("次のファイルが見つかりませんでした\r\r") + path);
        // False means the user has already seen a warning, so a caller need not show a second one.
        return !r.failed && !r.missing;
    }
    QString FindDataFile(const QString& name) override { return ::FindDataFile(name); }
    bool OpenProjectFile(const QString& path) override
    {
        QString error;
        if (::OpenProjectFile(mainViewer(), path, &error))
            return true;
        platform::showWarning(FileReadErrorMessage(path, error));
        return false;
    }
    void ClearAllData() override { ::ClearAllData(); }

    TGIS_Uid JumpToShapeByQuery(const QString& layer, const QString& query, const QString& jumpMode,
                                int select) override
    {
        // The last two arguments change places here: the interface has jumpMode before select, the
        // free function select before jumpMode.
        return ::JumpToShapeByQuery(mainViewer(), layer, query, select, jumpMode);
    }
    TGIS_Shape* GetCurrentShape() override { return ::GetCurrentShape(); }
    void ShowShapeInfo() override
    {
        // With no current shape the panel is left as it is, not cleared.
        if (const TGIS_Shape* shape = ::GetCurrentShape())
            ::ShowShapeInfo(*shape);
    }
    void RemoveLastTraceVertex() override { ::RemoveLastTraceVertex(mainViewer()); }

    void ShowSelectWindowForCurrentGroup() override
    {
        // Tested before anything is touched, so a missing form ends the command with no window
        // half set up.
        if (!frmSelectElement)
            missing("frmSelectElement");
        // Only a hidden window is placed; one that is already open stays where the user moved it.
        if (!frmSelectElement->isVisible()) {
            frmSelectElement->show();
            if (QWidget* owner = frmMain)
                PlaceWindowBeside(*frmSelectElement, *owner, QStringLiteral("右上"));
        }
        // The enum value serves directly as the list index, so the order of the combo box items
        // must match TSelectType.
        frmSelectElement->cmbSelectTypeElement->setCurrentIndex(int(TSelectType::CurrentGroup));
        // Called explicitly because Qt signals no index change when the box already stood on this
        // entry; the window's mode is brought up to date either way.
        UpdateSelectWindowMode();
    }
    void StartSelectMode() override { ::StartSelectMode(); }
    void ImportGridList(const QString& path) override
    {
        TGIS_ViewerWnd* viewer = MainViewer();
        if (viewer)
            ::ImportGridList(*viewer, path);
    }
    void OpenSearchForm() override { ::OpenSearchForm(); }

    int RunCheckTwistToFile(const QString& reportFile, const QString& query) override
    {
        return ::RunCheckTwistToFile(reportFile, query);
    }
    void DeleteSelectedElement() override { ::DeleteSelectedElement(mainViewer()); }
    void DeleteResultListElements() override { ::DeleteResultListElements(mainViewer()); }
    void ShowToolForm(TMacroToolForm form, int flag) override
    {
        // There is no default branch, so a compiler can warn when a new TMacroToolForm value lacks
        // a case. A value that matches none falls through to missing() below the switch.
        switch (form) {
        case TMacroToolForm::CreateViewBox: ::ShowCreateViewBoxForm(flag); return;
        case TMacroToolForm::NewElement: ::ShowNewElementForm(flag); return;
        case TMacroToolForm::SplitPolygon: ::ShowSplitPolygonForm(flag); return;
        case TMacroToolForm::MergePolygon: ::ShowPolMergeForm(flag); return;
        case TMacroToolForm::CheckTwist: ::ShowCheckTwistForm(flag); return;
        case TMacroToolForm::Overlap: ::ShowOverlapForm(flag); return;
        }
        missing("ShowToolForm");
    }
    int SearchLengthZeroElements(const QString& layer, const QString& query) override
    {
        return ::SearchLengthZeroElements(layer, query);
    }
    // The words fill the boxes of the open overlap window; without one they do nothing.
    void SetOverlapValue(TMacroOverlapField field, const QString& text) override
    {
        ::SetOverlapValue(TOverlapBox(int(field)), text);
    }
    void RunOverlap() override { ::StartOverlap(); }
    void StartRotateSymbol(bool selection) override { StartRotateSymbolCommand(selection); }
    void StartRotateLineWith2Points() override { ::StartRotateLineWith2Points(mainViewer()); }
    void ReverseElementCourse() override { ::ReverseElementCourse(mainViewer()); }
    // The name check, then the right to create shapes in the layer (-4 refused).
    int CheckInputLayerName(const QString& elementType, const QString& layer) override
    {
        // A negative code is passed on unchanged and the right is then not asked for. Zero or
        // above counts as a good name, and the caller sees it as 0 once the right is granted.
        const int r = ::CheckInputLayerName(elementType, layer);
        if (r < 0)
            return r;
        return RequireCreateRight(layer) ? 0 : -4;
    }
    void OpenOrCreateInputLayer(const QString& layer) override
    {
        ::OpenOrCreateInputLayer(mainViewer(), layer, layer, 0, 0);
    }
    void StartElementInput(const QString& layer, const QString& elementType) override
    {
        ::StartElementInput(mainViewer(), layer, elementType);
    }
    void ShowNewElementWindow() override { ::ShowNewElementForm(1); }

    // The macro words build under one fixed name: type 1 (file per shape) or 2 (user file store).
    void CreateSymbolPictureLayer(const TMacroSymbolPicture& m) override
    {
        TGIS_ViewerWnd& viewer = mainViewer();
        TGIS_LayerVector* source = nullptr;
        // An unknown layer, or one that yields no vector layer, ends the command here without a
        // message and without building anything.
        if (FindVectorLayer(source, viewer, m.layer) < 0 || !source)
            return;
        TSymbolPictureRequest r;
        // An empty size means the command gave none, so the default size is used.
        r.size = m.symbolSize.isEmpty() ? QString::fromLatin1(kSymbolPictureDefaultSize) : m.symbolSize;
        r.layerName = QStringLiteral("_SymbolPicture");
        r.caption = m.caption;
        r.minScale = m.minScale;
        r.maxScale = m.maxScale;
        r.head = m.prefix;
        r.field = m.field;
        r.tail = m.suffix;
        // Only mode 2 selects the user file store; other values, such as 0 or 3, become type 1.
        r.type = m.mode == 2 ? 2 : 1;
        r.userFileStore = m.database;
        ::CreateSymbolPictureLayer(*source, viewer, r);
    }
    void AddMarkingShapes(double x, double y) override { ::AddMarkingShapes(mainViewer(), x, y); }
    void ShowMarkingWindow() override { ShowMarkingXYForm(1); }
    // A file that cannot be written or deleted is an error of the command.
    void CreateAutoTerminateFile() override
    {
        QString error;
        // The reason travels as UTF-8 inside the exception, since toStdString encodes it that way;
        // whoever shows what() has to decode it as UTF-8 to keep non-ASCII text readable.
        if (!::CreateAutoTerminateFile(&error))
            throw std::runtime_error(error.toStdString());
    }
    void DeleteAutoTerminateFile() override
    {
        QString error;
        if (!::DeleteAutoTerminateFile(&error))
            throw std::runtime_error(error.toStdString());
    }
    bool WriteWorldFileAs(const QString& folder, const QString& imagePath, const QList<TGIS_Point>& ring) override
    {
        // The free function reports success as 0, the interface as true, hence the comparison.
        return ::WriteWorldFileAs(folder, imagePath, ring) == 0;
    }
    bool LoadLayerConfig(TGIS_Layer& layer, const QString& path) override { return ::LoadLayerConfig(layer, path); }
    bool SaveLayerConfig(const QString& path, const QString& layerName) override
    {
        TGIS_ViewerWnd* viewer = MainViewer();
        // Without a viewer the save counts as failed and returns false; it does not throw.
        return viewer && ::SaveLayerConfig(path, *viewer, layerName);
    }
    // The print window's section without suffix goes with them.
    void ReadEnvCore(const QString& path) override
    {
        // Each part is loaded only if its window exists, so a missing form skips its own settings
        // and the others are still read.
        if (frmMain)
            frmMain->LoadMainWindowSettingsFrom(path);
        if (frmSettings)
            LoadAppSettings(path, *frmSettings);
        if (frmPrint)
            frmPrint->LoadPrintSettings(path, QString());
    }
    // Mirrors ReadEnvCore part by part; a settings group added to one needs its counterpart in the
    // other, or it will not survive a save and reload.
    void SaveEnvCore(const QString& path) override
    {
        if (frmMain)
            frmMain->SaveMainWindowSettingsTo(path);
        if (frmSettings)
            SaveAppSettings(path, *frmSettings);
        if (frmPrint)
            frmPrint->SavePrintSettings(path, QString());
    }
};

} // namespace

IMacroHost& MainMacroHost()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers must not delete it.
    static TMainMacroHost host;
    return host;
}
