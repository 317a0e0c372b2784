#pragma once
// TGIS_ControlAttributes: one shape's record as a two-column grid, field name
// and value: the layer's fields in their order, then the virtual fields
// (GIS_UID, GIS_SELECTED, GIS_HIDDEN, GIS_LENGTH, GIS_AREA), which are always
// read-only. When the control is not read-only a value cell can be edited;
// the new text goes to TGIS_Shape::SetFieldAsText and ValueChanged follows.
// A text the field cannot take is refused with a message and the cell shows
// the stored value again.
//
// The control remembers the shape by its layer and UID and looks it up again
// before every write, so a shape deleted meanwhile is never written to. The
// layer must outlive what the control shows: call Clear() before destroying
// or re-reading it. UI thread only.

#include "kernel/GisTypes.h"

#include <QWidget>

class QTableWidget;
class QTableWidgetItem;
class TGIS_LayerVector;
class TGIS_Shape;

class TGIS_ControlAttributes : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlAttributes(QWidget* parent = nullptr);
    ~TGIS_ControlAttributes() override;

    // Shows the shape's record (null clears).
    void ShowShape(TGIS_Shape* shape);
    void Clear();
    // The shape shown, looked up again in its layer; null when none or gone.
    TGIS_Shape* Shape() const;
    // The layer of the shape shown (null when none, or a shape without a layer).
    TGIS_LayerVector* Layer() const { return m_freeShape ? nullptr : m_layer; }

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);

    // Field names in the order shown, and the text shown for one (empty when absent).
    QStringList FieldNames() const;
    QString ValueText(const QString& field) const;
    // The grid itself, for tests and callers that size columns.
    QTableWidget* Grid() const { return m_grid; }

Q_SIGNALS:
    void ValueChanged(const QString& field, const QString& text);

private:
    void fill();
    void onItemChanged(QTableWidgetItem* item);

    QTableWidget* m_grid = nullptr;
    TGIS_LayerVector* m_layer = nullptr;
    TGIS_Shape* m_freeShape = nullptr; // a shape without a layer
    TGIS_Uid m_uid = 0;
    bool m_readOnly = false;
    bool m_filling = false;
};
