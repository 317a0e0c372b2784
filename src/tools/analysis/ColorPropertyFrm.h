#pragma once
// One colour for many layers: the window TfrmColorProperty ("色変更ツール") lists
// the layers and style sections of the main viewer (ColorPropertyLogic.h) as a
// check-box tree, applies the colour and options to the checked ones and shows
// a refusal.
//
// UI thread only.

#include "tools/analysis/ColorPropertyLogic.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TColorBox;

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
