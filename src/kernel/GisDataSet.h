#pragma once
// TGIS_DataSet: one record cursor over the shapes of a vector layer that meet
// an extent and a filter (an SQL-where text, "GIS_UID=12" for one shape).
// Fields: GIS_UID, GIS_SELECTED and GIS_HIDDEN, the layer's fields in order,
// then GIS_AREA and GIS_LENGTH. Values are QVariant; a null variant is Null.
//
// The records are the shapes found when the data set opened; a shape deleted
// later reads as a record of nulls and cannot be posted. The layer must outlive
// the open data set. UI thread only.

#include "kernel/GisTypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class TGIS_LayerVector;
class TGIS_Shape;

enum class TGIS_DataSetFieldType { WideString, DateTime, Integer, Float, Boolean };

struct TGIS_DataSetField {
    QString Name;
    TGIS_DataSetFieldType FieldType = TGIS_DataSetFieldType::WideString;
    int Width = 0;
    int Decimals = 0;
    bool ReadOnly = false;
};

class TGIS_DataSet {
public:
    TGIS_DataSet();
    ~TGIS_DataSet();
    TGIS_DataSet(const TGIS_DataSet&) = delete;
    TGIS_DataSet& operator=(const TGIS_DataSet&) = delete;

    // False with Error() (Japanese) for a bad filter or no layer; the data set is closed then.
    bool Open(TGIS_LayerVector* layer, const TGIS_Extent& extent = GisWholeWorld(), const QString& filter = QString());
    // Pending edits are dropped.
    void Close();
    bool Active() const { return m_layer != nullptr; }
    TGIS_LayerVector* Layer() const { return m_layer; }
    QString Error() const { return m_error; }

    int FieldCount() const { return int(m_fields.size()); }
    const TGIS_DataSetField& Field(int index) const { return m_fields[size_t(index)]; }
    QStringList FieldNames() const;
    // Case-insensitive; -1 when absent.
    int FindField(const QString& name) const;

    qsizetype RecordCount() const { return qsizetype(m_uids.size()); }
    // The current record (0-based), -1 when there is none.
    qsizetype RecNo() const { return m_uids.empty() ? -1 : m_pos; }
    bool Eof() const { return m_uids.empty() || m_eof; }
    bool Bof() const { return m_uids.empty() || m_bof; }
    // Moving posts pending edits first; false (staying put) when that post fails.
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    bool MoveTo(qsizetype recNo);
    // Moves to the first record whose field equals the value (numbers by value,
    // texts exactly); false (staying put) when none does.
    bool Locate(const QString& field, const QVariant& value);

    TGIS_Shape* CurrentShape() const;
    TGIS_Uid CurrentUid() const;
    // The pending value while editing, else the stored one.
    QVariant Value(int index) const;
    QVariant Value(const QString& field) const;
    QString ValueAsText(const QString& field) const;
    bool IsNull(const QString& field) const { return Value(field).isNull(); }

    // Puts the current record in edit state; false without a current record or on a read-only layer.
    bool Edit();
    bool InEdit() const { return m_editing; }
    // A null variant stores Null. False with Error() for an unknown or
    // read-only field or a value the field cannot take.
    bool SetValue(const QString& field, const QVariant& value);
    bool SetValueAsText(const QString& field, const QString& text) { return SetValue(field, QVariant(text)); }
    // Writes the pending values to the shape, all or none.
    bool Post();
    void Cancel();

private:
    bool leaveRecord();
    QVariant stored(int index) const;

    TGIS_LayerVector* m_layer = nullptr;
    std::vector<TGIS_DataSetField> m_fields;
    std::vector<int> m_slots; // layer slot per field, -1 for the shape's own
    std::vector<TGIS_Uid> m_uids;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_bof = false;
    bool m_editing = false;
    std::vector<std::pair<int, QVariant>> m_pending;
    QString m_error;
};
