#pragma once
// Point and text input, plain and with a direction click
// (CREATE_NEWELEMENT_POINT_REPEAT, CREATE_NEWELEMENT_2PTPOINT_REPEAT,
// CREATE_NEWELEMENT_TEXT, CREATE_NEWELEMENT_2PTTEXT): every left click writes a
// point (or, in the angled modes, a base click and a direction click write one),
// into the element-input template's layer. Plain points and texts are saved at
// once; angled ones are not. A right click in Edit mode ends the mode.
//
// Fields made when missing: _TEXT String 255 (texts), _ROTATE1 and _ROTATE2
// Float 10.3 (direction and display rotation), _UPDATE String 20 (local time
// "yyyy/MM/dd hh:mm:ss") and the template field String 255.
//
// The main viewer's event table calls the handlers below in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "shared/ViewerEventBus.h"
#include "tools/ToolHost.h"

#include <QDateTime>
#include <optional>
#include <utility>
#include <QString>

class TPointTextInput {
public:
    enum class Kind { Point, AngledPoint, Text, AngledText };
    explicit TPointTextInput(Kind kind) : m_kind(kind) {}

    // Waiting for the (base) click.
    void Start();
    void Cancel();
    bool WaitingForDirection() const { return m_waitingDirection; }

    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);

private:
    bool angled() const { return m_kind == Kind::AngledPoint || m_kind == Kind::AngledText; }
    bool text() const { return m_kind == Kind::Text || m_kind == Kind::AngledText; }

    Kind m_kind;
    bool m_waitingDirection = false;
    TVertexCollector m_vertices;
};

TPointTextInput& PointInput();
TPointTextInput& AngledPointInput();
TPointTextInput& TextInput();
TPointTextInput& AngledTextInput();

void CreatePointMouseDown(ToolEvent& ev);
void CreatePointRightClick(ToolEvent& ev);
void CreateAngledPointMouseDown(ToolEvent& ev);
void CreateAngledPointRightClick(ToolEvent& ev);
void CreateTextMouseDown(ToolEvent& ev);
void CreateTextRightClick(ToolEvent& ev);
void CreateAngledTextMouseDown(ToolEvent& ev);
void CreateAngledTextRightClick(ToolEvent& ev);

// The values of the written point (viewer coordinates); the writers below fill
// the fields and return false (after their message) when the layer cannot be
// fetched or written.
struct TPointWrite {
    QString layerName;
    QString field;
    QString value;
    TGIS_Point at;
    // Texts: the label text.
    std::optional<QString> text;
    // Angled: the direction point.
    std::optional<TGIS_Point> direction;
    QDateTime now = QDateTime::currentDateTime();
};
bool WritePointShape(TGIS_ViewerWnd& viewer, const TPointWrite& write);

// _ROTATE1 and _ROTATE2 of a direction from base to dir.
std::pair<double, double> PointRotation(const TGIS_Point& base, const TGIS_Point& dir);
