#pragma once
// TGIS_ControlLegendParamsDialog: the layer-properties dialog of the legend
// for a vector layer's style sections.
//
// The list on the left holds the sections ("追加" appends a copy of the one
// shown, "削除" removes it; the last one is reset instead). The pages edit the
// section shown: caption, query, visibility and the zoom and scale ranges
// (with the layer's transparency);
// area colour, outline and pattern; line colour, width and style; marker
// colour, style, size, picture and rotation; labels with their field or
// template, font, size, bold and italic, colours, box and rotation. Colours
// are chosen in colour boxes, patterns and styles in lists with their
// pictures; sizes and angles are typed in the kernel's text forms ("2pt",
// "SIZE:0.5m", "FIELD:_ROTATE2:1 deg"); scales as "1:5000" (empty: no limit).
// The preview shows the section as the map draws it, with a label sample.
//
// Edits go to a copy of the layer's sections. Changing section or pressing
// OK first checks the page: a value that does not read is named in a message
// and nothing is taken. OK (or Apply()) writes every section back at once;
// Cancel leaves the layer as it was. The layer is reached through a resolver
// called before every use, so the dialog never writes to a layer that was
// deleted while it was open.

#include "kernel/GisParams.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class TColorBox;
class TGIS_LayerVector;

class TGIS_ControlLegendParamsDialog : public QDialog {
    Q_OBJECT
public:
    using Resolver = std::function<TGIS_LayerVector*()>;
    explicit TGIS_ControlLegendParamsDialog(Resolver layer, QWidget* parent = nullptr);
    ~TGIS_ControlLegendParamsDialog() override;

    // Writes the sections into the layer; false (nothing written) when the page does not read.
    bool Apply();

    // The sections as edited so far (the page shown taken in when it reads).
    const TGIS_ParamsList& Sections();
    // The section shown (index into Sections()); choosing another checks the page first.
    int CurrentSection() const { return m_current; }
    bool SetCurrentSection(int index);
    bool AddSection();
    void DeleteSection();
    // What the preview shows now.
    QImage PreviewImage() const { return m_preview; }

Q_SIGNALS:
    void Applied();

public Q_SLOTS:
    void accept() override;

private:
    void build();
    void loadPage();
    // The page read into a section; false with *what naming the field that does not read.
    bool readPage(TGIS_ParamsSectionVector& sec, QString* what) const;
    bool storePage();
    void refreshList();
    void updatePreview();

    Resolver m_layer;
    TGIS_ParamsList m_work;
    TGIS_ShapeType m_shapeType = TGIS_ShapeType::Unknown;
    QString m_folder;
    // The family the font box showed for the section (an unset font shows the default one).
    QString m_loadedFamily;
    int m_current = -1;
    bool m_loading = false;
    QImage m_preview;

    QListWidget* lstSections = nullptr;
    QPushButton* btnAddSection = nullptr;
    QPushButton* btnDeleteSection = nullptr;
    // general
    QLineEdit* editCaption = nullptr;
    QLineEdit* editQuery = nullptr;
    QCheckBox* ckVisible = nullptr;
    QLineEdit* editMinZoom = nullptr;
    QLineEdit* editMaxZoom = nullptr;
    QLineEdit* editMinScale = nullptr;
    QLineEdit* editMaxScale = nullptr;
    QSpinBox* spnTransparency = nullptr; // the layer's, not a section's
    // area
    TColorBox* cbAreaColor = nullptr;
    TColorBox* cbAreaOutlineColor = nullptr;
    QLineEdit* editAreaOutlineWidth = nullptr;
    QComboBox* cmbAreaPattern = nullptr;
    // line
    TColorBox* cbLineColor = nullptr;
    QLineEdit* editLineWidth = nullptr;
    QComboBox* cmbLineStyle = nullptr;
    // marker
    TColorBox* cbMarkerColor = nullptr;
    QComboBox* cmbMarkerStyle = nullptr;
    QLineEdit* editMarkerSize = nullptr;
    QLineEdit* editMarkerSymbol = nullptr;
    QLineEdit* editMarkerRotate = nullptr;
    // labels
    QCheckBox* ckLabelVisible = nullptr;
    QComboBox* cmbLabelField = nullptr;
    QFontComboBox* cmbLabelFont = nullptr;
    QLineEdit* editLabelFontSize = nullptr;
    QCheckBox* ckLabelBold = nullptr;
    QCheckBox* ckLabelItalic = nullptr;
    TColorBox* cbLabelFontColor = nullptr;
    TColorBox* cbLabelColor = nullptr;
    QComboBox* cmbLabelPattern = nullptr;
    TColorBox* cbLabelOutlineColor = nullptr;
    QLineEdit* editLabelOutlineWidth = nullptr;
    QLineEdit* editLabelRotate = nullptr;
    QLabel* lblPreview = nullptr;
};
