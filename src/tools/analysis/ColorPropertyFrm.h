#pragma once
// One colour for many layers: the window TfrmColorProperty ("色変更ツール") lists
// the user vector layers of the main viewer as a check-box tree, with a child per
// style section of a layer that has several, and ApplyLayerColors gives every
// checked layer or section the colour; polygon layers can take an outline colour,
// a fill pattern and (section nodes only) a transparency as well. Only styles
// change; nothing is saved.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QList>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TColorBox;
class TGIS_ViewerWnd;

// What a tree node stands for: a layer node has Section -1 and SectionCount the
// number of its sections; a section node its Section index, Query and Legend
// (the section caption) and SectionCount 0.
struct TStyleNodeData {
    QString LayerName;
    QString LayerCaption;
    QString Query;
    QString Legend;
    int Section = -1;
    int SectionCount = 0;
};

// The nodes in tree order: each layer, then its sections when it has more than
// one. Leaves each such layer with its last section selected.
QList<TStyleNodeData> StyleNodes(TGIS_ViewerWnd& viewer);

struct TColorOptions {
    bool Shown = false;      // the polygon options apply
    TGIS_Color Outline = GisColorFromRGB(0, 0, 0);
    int Pattern = 0;         // 0..7: べた塗り .. 斜めクロス
    QString Transparency = QStringLiteral("100");
};

// Styles each node in turn (a section node selects its section first; a layer
// node styles its selected section). The transparency is checked first: text
// that is not a whole number gives the message and changes nothing.
QString ApplyLayerColors(TGIS_ViewerWnd& viewer, const QList<TStyleNodeData>& checked, TGIS_Color color,
                         const TColorOptions& options);
// One line per node, "name caption legend query section count", CP932, into
// "_colorproperty_test.txt" beside the program (or in the per-user folder when
// the program folder is not writable); the path, empty when it cannot be written.
QString WriteStyleNodeTest(const QList<TStyleNodeData>& nodes);

class TfrmColorProperty : public QDialog {
    Q_OBJECT
public:
    explicit TfrmColorProperty(QWidget* parent = nullptr);
    ~TfrmColorProperty() override;

    void FillTree();
    void bbtnStartClick();
    void BitBtn2Click();
    void SetAllChecked(bool on);
    // The node data of the checked nodes that are styled: sections, and layers without sections shown.
    QList<TStyleNodeData> CheckedNodes() const;
    const QList<TStyleNodeData>& Nodes() const { return m_nodes; }

    QTreeWidget* tvLayer = nullptr;
    TColorBox* ColorBox1 = nullptr;
    QCheckBox* ckDisplayOption = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* StatusBar1 = nullptr;
    QGroupBox* gboxPolygon = nullptr;
    TColorBox* colorboxOutline = nullptr;
    QLineEdit* editTransparency = nullptr;
    QButtonGroup* radiogrpShpPolPattern = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showOptions(bool on);
    QList<TStyleNodeData> m_nodes;
};
