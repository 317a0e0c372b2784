/*
 * Connects form names with the code that opens the tool windows, and shows the issues a run has
 * gathered. Three kinds of entry are registered: factories that take an owner and return a window,
 * routines that take an integer flag, and one routine that takes text. Some factories build a new
 * window on each call, while others hand out a window that already exists. The names are plain
 * strings, so a caller must use exactly the text registered here to reach the entry. The issue
 * boxes are independent of the registration and use the platform message service.
 */
#include "tools/ToolForms.h"

#include "platform/dialogs/MessageService.h"
#include "shared/FormRegistry.h"
#include "tools/overlay/ClipFrm.h"
#include "tools/analysis/ColorPropertyFrm.h"
#include "tools/derive/CreatePointFromPictureFrm.h"
#include "tools/analysis/CreateSmartStyleFrm.h"
#include "tools/analysis/SurfaceFrm.h"
#include "tools/analysis/ShortPathFrm.h"
#include "tools/analysis/SinksAndFlatsFrm.h"
#include "tools/checks/TwistCheckFrm.h"
#include "tools/checks/NodeCheckFrm.h"
#include "tools/checks/OverlapFrm.h"
#include "tools/overlay/CorrelateFrm.h"
#include "tools/overlay/DissolveFrm.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/overlay/IntersectFrm.h"
#include "tools/input/NewElementFrm.h"
#include "tools/edit/PaperPolygon.h"
#include "tools/edit/RotateSymbol.h"
#include "tools/edit/SplitShape.h"
#include "tools/input/snapfrm.h"
#include "tools/edit/ProgressBoxFrm.h"
#include "tools/edit/HolePolygonFrm.h"
#include "tools/edit/VertexMarkerFrm.h"
#include "tools/edit/LineLinkFrm.h"
#include "tools/edit/SharedVertexMoveFrm.h"
#include "tools/edit/PolygonMergeFrm.h"
#include "tools/derive/PolygonGenerationFrm.h"
#include "tools/derive/CentroidFrm.h"
#include "tools/derive/RangePolygonFrm.h"
#include "tools/derive/ChangeMagnificationFrm.h"
#include "tools/derive/NearestDistanceFrm.h"
#include "tools/derive/SlopeHachureFrm.h"
#include "tools/derive/DbfLabelConvertFrm.h"
#include "tools/derive/LabelEditFrm.h"
#include "tools/ToolHost.h"
#include "tools/createGesuiDXFrm.h"

// The lambdas capture nothing, so they remain usable after this function has returned. Their
// bodies run only when called: a factory builds or looks up its window at that moment, not here.
// The explicit QWidget* return type gives the factories one signature although each makes a
// different class.
void RegisterToolForms()
{
    // One line per tool unit, e.g.
    //   RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    //   RegisterFormRoutine("ShowMovaForm", [](int flag) { ShowMovaForm(flag); });
    RegisterForm("frmClip", [](QWidget* owner) -> QWidget* { return new TfrmClip(owner); });
    // This factory and the others with a bare new make a separate window per call and keep no
    // pointer to it; the caller receives the only one returned here.
    RegisterForm("frmIntersect", [](QWidget* owner) -> QWidget* { return new TfrmIntersect(owner); });
    RegisterForm("frmDissolve", [](QWidget* owner) -> QWidget* { return new TfrmDissolve(owner); });
    RegisterForm("frmCorrelate", [](QWidget* owner) -> QWidget* { return new TfrmCorrelate(owner); });
    RegisterForm("frmCheckTwist", [](QWidget* owner) -> QWidget* { return new TfrmCheckTwist(owner); });
    RegisterForm("frmCheckNode", [](QWidget* owner) -> QWidget* { return new TfrmCheckNode(owner); });
    // A routine returns no window. It passes the flag on unchanged, so the meaning of its values
    // is set by the called function alone.
    RegisterFormRoutine("ShowOverlapForm", [](int flag) { ShowOverlapForm(flag); });
    RegisterForm("frmAddRelated", [](QWidget* owner) -> QWidget* { return new TfrmAddRelated(owner); });
    // Permanent windows: the factory hands out the one window of the run.
    RegisterForm("frmSnap", [](QWidget* owner) -> QWidget* { return &EnsureSnapWindow(owner); });
    RegisterForm("frmNewElement", [](QWidget* owner) -> QWidget* { return &EnsureNewElementWindow(owner); });
    RegisterForm("frmActiveGrid", [](QWidget* owner) -> QWidget* { return &EnsureActiveGridWindow(owner); });
    // One window of the run each: the macro words reach the same window.
    RegisterForm("frmRotate", [](QWidget* owner) -> QWidget* { return &EnsureRotateWindow(owner); });
    // The function returns a reference, so this factory cannot yield null; its address is handed
    // out as the window.
    RegisterForm("frmSplitPolygon", [](QWidget* owner) -> QWidget* { return &EnsureSplitPolygonWindow(owner); });
    // The window is looked up at each call. When one exists it is returned and the owner argument
    // is ignored; otherwise a new one is built with that owner.
    RegisterForm("frmF2dex", [](QWidget* owner) -> QWidget* {
        return F2dexWindow() ? F2dexWindow() : new TfrmF2dex(owner);
    });
    RegisterForm("frmCreateViewBox", [](QWidget* owner) -> QWidget* {
        return CreateViewBoxWindow() ? CreateViewBoxWindow() : new TfrmCreateViewBox(owner);
    });
    RegisterForm("frmPolMerge", [](QWidget* owner) -> QWidget* {
        return PolMergeWindow() ? PolMergeWindow() : new TfrmPolMerge(owner);
    });
    RegisterForm("frmLinkLine", [](QWidget* owner) -> QWidget* { return new TfrmLinkLine(owner); });
    RegisterForm("frmJunc", [](QWidget* owner) -> QWidget* { return new TfrmJunc(owner); });
    RegisterForm("frmCreatePolygon", [](QWidget* owner) -> QWidget* { return new TfrmCreatePolygon(owner); });
    RegisterForm("frmCreateSmartStyle", [](QWidget* owner) -> QWidget* { return new TfrmCreateSmartStyle(owner); });
    // The new window is also stored in the global pointer, so code that uses the global reaches
    // the window made by the latest call.
    RegisterForm("frmCreatePointFromPicture", [](QWidget* owner) -> QWidget* {
        frmCreatePointFromPicture = new TfrmCreatePointFromPicture(owner);
        return frmCreatePointFromPicture;
    });
    RegisterForm("frmShortPath", [](QWidget* owner) -> QWidget* { return new TfrmShortPath(owner); });
    RegisterForm("frmColorProperty", [](QWidget* owner) -> QWidget* { return new TfrmColorProperty(owner); });
    RegisterForm("frmCreateTriangle", [](QWidget* owner) -> QWidget* { return new TfrmCreateTriangle(owner); });
    RegisterForm("frmSinksAndFlats", [](QWidget* owner) -> QWidget* { return new TfrmSinksAndFlats(owner); });
    RegisterForm("frmCentroid", [](QWidget* owner) -> QWidget* { return new TfrmCentroid(owner); });
    RegisterForm("frmComputeDistance", [](QWidget* owner) -> QWidget* { return new TfrmComputeDistance(owner); });
    RegisterForm("frmCreateKeba", [](QWidget* owner) -> QWidget* { return new TfrmCreateKeba(owner); });
    RegisterFormRoutine("ShowConvertSHPDBFLabelForm", [](int flag) { ShowConvertSHPDBFLabelForm(flag); });
    RegisterFormRoutine("ShowModifyLabelForm", [](int flag) { ShowModifyLabelForm(flag); });
    // The flag is ignored here. Nothing happens unless the label window exists, so this entry
    // never opens it. The current shape comes from the host's hook, which is tested before the
    // call; with no hook set, the form is given null.
    RegisterFormRoutine("LoadSelectedShapeLabel", [](int) {
        if (TfrmModifyLabel* form = ModifyLabelWindow())
            form->LoadSelectedShapeLabel(ToolHost().currentShape ? ToolHost().currentShape() : nullptr);
    });
    RegisterForm("frmChangeMagnification", [](QWidget* owner) -> QWidget* { return new TfrmChangeMagnification(owner); });
    RegisterForm("frmCreateRangePolygon", [](QWidget* owner) -> QWidget* { return new TfrmCreateRangePolygon(owner); });
    RegisterForm("frmCreateGesuiDX", [](QWidget* owner) -> QWidget* { return new TfrmCreateGesuiDX(owner); });
    // The flag routines from here on sit beside factories for several of the same tools: a factory
    // returns the window to its caller, a routine leaves the showing to the called function.
    RegisterFormRoutine("ShowCreateViewBoxForm", [](int flag) { ShowCreateViewBoxForm(flag); });
    RegisterFormRoutine("ShowPolMergeForm", [](int flag) { ShowPolMergeForm(flag); });
    RegisterFormRoutine("ShowCreateHolePolygonForm", [](int flag) { ShowCreateHolePolygonForm(flag); });
    RegisterFormRoutine("ShowMovaForm", [](int flag) { ShowMovaForm(flag); });
    RegisterFormRoutine("ShowSplitPolygonForm", [](int flag) { ShowSplitPolygonForm(flag); });
    RegisterFormRoutine("ShowSnapForm", [](int flag) { ShowSnapForm(flag); });
    RegisterFormRoutine("ShowNewElementForm", [](int flag) { ShowNewElementForm(flag); });
    RegisterFormRoutine("ShowActiveGridForm", [](int flag) { ShowActiveGridForm(flag); });
    // Registered through the text variant because the argument is a layer name, which the integer
    // flag of the other routines could not carry.
    RegisterFormTextRoutine("SetNewElementTargetLayer", [](const QString& n) { SetNewElementTargetLayer(n); });
}

// Walks the list once in its stored order, without sorting by severity or merging equal messages.
// Three issues therefore lead to three calls of the message service, and an empty list shows
// nothing.
void ShowRunIssues(const TGIS_RunIssues& issues)
{
    for (const TGIS_RunIssue& issue : issues) {
        // There is no default branch, so a severity added later needs its own case here or its
        // messages would be passed over silently.
        switch (issue.Severity) {
        case TGIS_RunSeverity::Information:
            platform::showInfo(issue.Message);
            break;
        case TGIS_RunSeverity::Warning:
            platform::showWarning(issue.Message);
            break;
        case TGIS_RunSeverity::Error:
            platform::showError(issue.Message);
            break;
        }
    }
}
