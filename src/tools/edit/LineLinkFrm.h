#pragma once
// Unit linkLineFrm.
//
// Joining two single-part lines that meet at end vertices (TfrmLinkLine,
// "線図形のリンク"). The ends are compared by exact X and Y in a fixed order
// (s1=s2, s1=e2, e1=s2, e1=e2) and the first case that holds decides the
// direction of each line. The joined line holds the meeting vertex once (no
// zero-length segment), keeps every height, goes into line 1's layer with line
// 1's values, and the two lines are deleted.
//
// UI thread only.

#include "tools/edit/PolygonMergeFrm.h"

#include <QDialog>

#include <optional>
#include <vector>

class QPushButton;
class TGIS_ViewerWnd;

// The joined vertices of the two lines; nullopt when no end of line 1 meets an
// end of line 2.
std::optional<std::vector<TGIS_Point3D>> JoinLineVertices(const std::vector<TGIS_Point3D>& line1,
                                                          const std::vector<TGIS_Point3D>& line2);

// The UID of the joined line; -1 when nothing changed (reason on the status bar).
TGIS_Uid LinkLines(TGIS_ViewerWnd& viewer, const TShapePick& line1, const TShapePick& line2);

class TfrmLinkLine : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLinkLine(QWidget* parent = nullptr);
    ~TfrmLinkLine() override;

    void bbtnStartLinkLineClick();

    TShapePickGroup* grpLine1 = nullptr;
    TShapePickGroup* grpLine2 = nullptr;
    QPushButton* bbtnClear = nullptr;
    QPushButton* bbtnStartLinkLine = nullptr;
};
