/*
 * Presents the shapes that a cursor query finds in a vector layer as a table of records with a
 * current position. Open takes a snapshot of the shape ids; stored values are read, and edits
 * written, through the shape looked up again by its id. Changes collect in a pending list, which
 * reads see first, and reach the shape in Post. The moves go through leaveRecord, so they post an
 * open edit before the position changes and stay put when that fails. Field definitions and slots
 * are parallel arrays, filled together by Open.
 */
#include "kernel/GisDataSet.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <algorithm>

namespace {

// Slots of the columns that come from the shape itself. Any other slot goes to GetFieldBySlot in
// stored, so a layer slot must not take one of these values.
enum Own { Uid = -2, Selected = -3, Hidden = -4, Area = -5, Length = -6 };

TGIS_DataSetFieldType typeOf(const TGIS_FieldInfo& f)
{
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        return TGIS_DataSetFieldType::WideString;
    case TGIS_FieldType::Date:
        return TGIS_DataSetFieldType::DateTime;
    case TGIS_FieldType::Boolean:
        return TGIS_DataSetFieldType::Boolean;
    case TGIS_FieldType::Float:
        return TGIS_DataSetFieldType::Float;
    case TGIS_FieldType::Number:
        // A Number with Decimals 0 becomes an integer column, with 2 a float one.
        return f.Decimals > 0 ? TGIS_DataSetFieldType::Float : TGIS_DataSetFieldType::Integer;
    }
    return TGIS_DataSetFieldType::WideString;
}

} // namespace

TGIS_DataSet::TGIS_DataSet() = default;
TGIS_DataSet::~TGIS_DataSet() = default;

bool TGIS_DataSet::Open(TGIS_LayerVector* layer, const TGIS_Extent& extent, const QString& filter)
{
    // An unfinished edit is dropped here, not posted. A failure further down leaves the data set
    // closed, with the error text set.
    Close();
    m_error.clear();
    if (!layer) {
        m_error = QStringLiteral("データセットのレイヤーがありません");
        return false;
    }
    TGIS_ShapeCursor cursor = layer->Cursor(extent, filter);
    if (!cursor.IsValid()) {
        m_error = cursor.Error();
        return false;
    }
    while (TGIS_Shape* s = cursor.Next())
        m_uids.push_back(s->Uid());
    auto own = [&](const char* name, TGIS_DataSetFieldType t, int slot, bool readOnly) {
        m_fields.push_back({QLatin1String(name), t, 0, 0, readOnly});
        m_slots.push_back(slot);
    };
    // The order matters to FindField, which takes the first match: a layer field with the name of
    // one of these three is hidden by it, while one named like the area or length column comes
    // before that column.
    own(GisFieldUid, TGIS_DataSetFieldType::Integer, Uid, true);
    own(GisFieldSelected, TGIS_DataSetFieldType::Boolean, Selected, false);
    own(GisFieldHidden, TGIS_DataSetFieldType::Boolean, Hidden, false);
    for (const TGIS_FieldInfo& f : layer->Fields()) {
        m_fields.push_back({f.Name, typeOf(f), f.Width, f.Decimals, layer->IsReadOnly()});
        m_slots.push_back(f.Slot);
    }
    own(GisFieldArea, TGIS_DataSetFieldType::Float, Area, true);
    own(GisFieldLength, TGIS_DataSetFieldType::Float, Length, true);
    m_layer = layer;
    m_pos = 0;
    m_bof = true;
    m_eof = m_uids.empty();
    return true;
}

void TGIS_DataSet::Close()
{
    m_layer = nullptr;
    m_fields.clear();
    m_slots.clear();
    m_uids.clear();
    m_pending.clear();
    m_editing = false;
    m_pos = 0;
    m_eof = m_bof = false;
}

QStringList TGIS_DataSet::FieldNames() const
{
    QStringList out;
    for (const auto& f : m_fields)
        out << f.Name;
    return out;
}

int TGIS_DataSet::FindField(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TGIS_DataSet::leaveRecord()
{
    // A failed Post keeps the edit open, so the caller's move is refused and the typed values are
    // not lost.
    return !m_editing || Post();
}

bool TGIS_DataSet::First()
{
    if (!leaveRecord())
        return false;
    m_pos = 0;
    m_bof = true;
    m_eof = m_uids.empty();
    return !m_uids.empty();
}

bool TGIS_DataSet::Last()
{
    if (!leaveRecord())
        return false;
    m_pos = m_uids.empty() ? 0 : qsizetype(m_uids.size()) - 1;
    m_eof = m_uids.empty();
    m_bof = m_uids.empty();
    return !m_uids.empty();
}

bool TGIS_DataSet::Next()
{
    if (!leaveRecord())
        return false;
    m_bof = false;
    // On the last record the position stays: with 3 records and m_pos 2, 2 + 1 >= 3 sets m_eof and
    // returns false, and the record can still be read.
    if (m_pos + 1 >= RecordCount()) {
        m_eof = true;
        return false;
    }
    ++m_pos;
    return true;
}

bool TGIS_DataSet::Prior()
{
    if (!leaveRecord())
        return false;
    m_eof = false;
    if (m_pos == 0) {
        m_bof = true;
        return false;
    }
    --m_pos;
    return true;
}

bool TGIS_DataSet::MoveTo(qsizetype recNo)
{
    // The range is checked first, so a bad number does not post the edit.
    if (recNo < 0 || recNo >= RecordCount() || !leaveRecord())
        return false;
    m_pos = recNo;
    m_eof = m_bof = false;
    return true;
}

bool TGIS_DataSet::Locate(const QString& field, const QVariant& value)
{
    const int f = FindField(field);
    if (f < 0 || !leaveRecord())
        return false;
    bool ok = false;
    const double wanted = value.toDouble(&ok);
    const QString text = GisFieldValueToText(value);
    // stored reads the record at m_pos, so the search moves the position itself and puts it back
    // when nothing matches.
    const qsizetype keep = m_pos;
    for (qsizetype i = 0; i < RecordCount(); ++i) {
        m_pos = i;
        const QVariant v = stored(f);
        // Null matches nothing, not even a null that is searched for.
        if (v.isNull() || value.isNull())
            continue;
        const bool numeric = m_fields[size_t(f)].FieldType == TGIS_DataSetFieldType::Integer ||
                             m_fields[size_t(f)].FieldType == TGIS_DataSetFieldType::Float;
        // Numeric columns compare as doubles, so the text "12" finds the number 12, and a text
        // that is no number finds nothing. The others compare as text, with case counting.
        if ((numeric && ok && v.toDouble() == wanted) || (!numeric && GisFieldValueToText(v) == text)) {
            m_eof = m_bof = false;
            return true;
        }
    }
    m_pos = keep;
    return false;
}

TGIS_Shape* TGIS_DataSet::CurrentShape() const
{
    if (!m_layer || m_uids.empty())
        return nullptr;
    return m_layer->GetShape(m_uids[size_t(m_pos)]);
}

TGIS_Uid TGIS_DataSet::CurrentUid() const
{
    return m_uids.empty() ? 0 : m_uids[size_t(m_pos)];
}

QVariant TGIS_DataSet::stored(int index) const
{
    const TGIS_Shape* s = CurrentShape();
    // The -1 that FindField gives for an unknown name ends here too, so such a field reads as an
    // empty value.
    if (!s || index < 0 || index >= FieldCount())
        return {};
    switch (m_slots[size_t(index)]) {
    case Uid:
        return QVariant::fromValue<qint64>(s->Uid());
    case Selected:
        return s->IsSelected();
    case Hidden:
        return s->IsHidden();
    case Area:
        return s->Area();
    case Length:
        return s->Length();
    default:
        return s->GetFieldBySlot(m_slots[size_t(index)]);
    }
}

QVariant TGIS_DataSet::Value(int index) const
{
    for (const auto& [f, v] : m_pending)
        if (f == index)
            return v;
    return stored(index);
}

QVariant TGIS_DataSet::Value(const QString& field) const
{
    return Value(FindField(field));
}

QString TGIS_DataSet::ValueAsText(const QString& field) const
{
    return GisFieldValueToText(Value(field));
}

bool TGIS_DataSet::Edit()
{
    m_error.clear();
    if (!CurrentShape()) {
        m_error = QStringLiteral("編集するレコードがありません");
        return false;
    }
    if (m_layer->IsReadOnly()) {
        m_error = QStringLiteral("読み取り専用のレイヤーは編集できません");
        return false;
    }
    // Values already pending are kept, so a second call during an edit loses nothing.
    m_editing = true;
    return true;
}

bool TGIS_DataSet::SetValue(const QString& field, const QVariant& value)
{
    m_error.clear();
    const int f = FindField(field);
    // The first write starts the edit by itself; if that fails, the error text is the one Edit
    // set.
    if (!m_editing && !Edit())
        return false;
    if (f < 0 || m_fields[size_t(f)].ReadOnly) {
        m_error = QStringLiteral("フィールド「%1」には書き込めません").arg(field);
        return false;
    }
    QVariant converted;
    const int slot = m_slots[size_t(f)];
    // The two flags are converted through a made-up Boolean field. Null is refused for them, as a
    // flag is either true or false; a layer field takes null where its conversion accepts it.
    if (slot == Selected || slot == Hidden) {
        TGIS_FieldInfo asBool;
        asBool.FieldType = TGIS_FieldType::Boolean;
        bool ok = false;
        converted = GisConvertFieldValue(asBool, value, &ok);
        if (!ok || converted.isNull()) {
            m_error = QStringLiteral("フィールド「%1」に値「%2」は入りません").arg(field, value.toString());
            return false;
        }
    } else {
        const int li = m_layer->FindField(field);
        bool ok = false;
        // With li below 0, ok stays false, so a field that the layer no longer finds ends in the
        // error below.
        converted = li < 0 ? QVariant() : GisConvertFieldValue(m_layer->FieldInfo(li), value, &ok);
        if (!ok) {
            m_error = QStringLiteral("フィールド「%1」に値「%2」は入りません").arg(field, value.toString());
            return false;
        }
    }
    // One entry per field: a later write replaces the earlier one, so Post writes each field once.
    for (auto& p : m_pending) {
        if (p.first == f) {
            p.second = converted;
            return true;
        }
    }
    m_pending.emplace_back(f, converted);
    return true;
}

bool TGIS_DataSet::Post()
{
    m_error.clear();
    if (!m_editing)
        return true;
    TGIS_Shape* s = CurrentShape();
    // Failing here leaves the edit and its values in place; the caller can post again or call
    // Cancel.
    if (!s || m_layer->IsReadOnly()) {
        m_error = QStringLiteral("レコードを保存できません（図形がありません）");
        return false;
    }
    m_layer->Lock();
    for (const auto& [f, v] : m_pending) {
        // SetValue refuses read-only fields, so the id, area and length slots do not turn up here;
        // what is neither flag is a layer slot.
        const int slot = m_slots[size_t(f)];
        if (slot == Selected)
            s->SetSelected(v.toBool());
        else if (slot == Hidden)
            s->SetHidden(v.toBool());
        else
            s->SetFieldBySlot(slot, v);
    }
    m_layer->Unlock();
    m_pending.clear();
    m_editing = false;
    return true;
}

void TGIS_DataSet::Cancel()
{
    // SetValue has not touched the shape, so forgetting the list is all it takes to undo the edit.
    m_pending.clear();
    m_editing = false;
}
