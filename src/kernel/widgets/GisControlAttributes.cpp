/*
 * Shows one shape's fields in a grid and writes the user's edits back to it. ShowShape stores how
 * to find the shape again, fill() rebuilds all rows from Shape(), and onItemChanged passes an
 * edited cell to SetFieldAsText. Setting a cell's text from code emits itemChanged just as typing
 * does, so m_filling must be set around such changes, or they would be taken for edits.
 */
#include "kernel/widgets/GisControlAttributes.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/dialogs/MessageService.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kVirtualFields[] = {GisFieldUid, GisFieldSelected, GisFieldHidden, GisFieldLength, GisFieldArea};

// Marks a row whose value the user may change.
constexpr int kEditableRole = Qt::UserRole + 1;

} // namespace

TGIS_ControlAttributes::TGIS_ControlAttributes(QWidget* parent) : QWidget(parent)
{
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("フィールド"), QStringLiteral("値")});
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_grid);
    connect(m_grid, &QTableWidget::itemChanged, this, &TGIS_ControlAttributes::onItemChanged);
}

TGIS_ControlAttributes::~TGIS_ControlAttributes() = default;

void TGIS_ControlAttributes::ShowShape(TGIS_Shape* shape)
{
    m_layer = shape ? shape->Layer() : nullptr;
    // A copy names the layer it came from but is not stored there: keep the
    // copy itself, and write to it, rather than to the layer's shape of its UID.
    m_freeShape = shape && !shape->IsOwnedByLayer() ? shape : nullptr;
    m_uid = shape ? shape->Uid() : 0;
    fill();
}

void TGIS_ControlAttributes::Clear()
{
    ShowShape(nullptr);
}

// The copy is tested first because m_layer may be set for it too, and a lookup by UID would then
// give the layer's shape instead. The copy is held by bare pointer, so it must live until Clear()
// or the next ShowShape.
TGIS_Shape* TGIS_ControlAttributes::Shape() const
{
    if (m_freeShape)
        return m_freeShape;
    return m_layer ? m_layer->GetShape(m_uid) : nullptr;
}

void TGIS_ControlAttributes::SetReadOnly(bool on)
{
    if (m_readOnly == on)
        return;
    m_readOnly = on;
    // Whether a cell can be edited is fixed when its row is made, so the rows are built anew.
    fill();
}

QStringList TGIS_ControlAttributes::FieldNames() const
{
    QStringList names;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        names << m_grid->item(r, 0)->text();
    return names;
}

QString TGIS_ControlAttributes::ValueText(const QString& field) const
{
    // The first match wins, so a layer field comes before a virtual field of the same name.
    for (int r = 0; r < m_grid->rowCount(); ++r)
        if (m_grid->item(r, 0)->text().compare(field, Qt::CaseInsensitive) == 0)
            return m_grid->item(r, 1)->text();
    return QString();
}

void TGIS_ControlAttributes::fill()
{
    m_filling = true;
    m_grid->setRowCount(0);
    const TGIS_Shape* shape = Shape();
    if (shape) {
        const TGIS_LayerVector* layer = shape->Layer();
        // A read-only layer locks its cells even when the control itself allows editing. A shape
        // without a layer gets the virtual rows only.
        const bool layerWritable = layer && !layer->IsReadOnly();
        auto addRow = [&](const QString& name, bool editable) {
            const int r = m_grid->rowCount();
            m_grid->insertRow(r);
            auto* key = new QTableWidgetItem(name);
            key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            auto* value = new QTableWidgetItem(shape->GetFieldAsText(name));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editable)
                flags |= Qt::ItemIsEditable;
            value->setFlags(flags);
            // Repeats the edit flag as item data, which onItemChanged tests before it writes
            // anything.
            value->setData(kEditableRole, editable);
            m_grid->setItem(r, 0, key);
            m_grid->setItem(r, 1, value);
        };
        if (layer)
            for (const TGIS_FieldInfo& f : layer->Fields())
                addRow(f.Name, !m_readOnly && layerWritable);
        for (const char* v : kVirtualFields)
            addRow(QString::fromLatin1(v), false);
    }
    // Field names as long as a DM sheet's ("分類コードレベル") are read whole;
    // the values keep at least half the width.
    if (m_grid->rowCount() > 0) {
        m_grid->resizeColumnToContents(0);
        // Caps the name column: in a grid 400 pixels wide it gets at most 200. A grid with no
        // width yet gives 0, and the column is left as it is.
        const int half = std::max(m_grid->viewport()->width(), m_grid->width()) / 2;
        if (half > 0 && m_grid->columnWidth(0) > half)
            m_grid->setColumnWidth(0, half);
    }
    m_filling = false;
}

void TGIS_ControlAttributes::onItemChanged(QTableWidgetItem* item)
{
    // Lets through just a user's change to an editable value cell.
    if (m_filling || item->column() != 1 || !item->data(kEditableRole).toBool())
        return;
    const QString field = m_grid->item(item->row(), 0)->text();
    TGIS_Shape* shape = Shape();
    if (!shape) {
        // The shape went away under the control (deleted or the layer re-read).
        fill();
        return;
    }
    const QString text = item->text();
    // Confirming a cell without changing its text causes no write and no ValueChanged.
    if (shape->GetFieldAsText(field) == text)
        return;
    if (!shape->SetFieldAsText(field, text)) {
        // The stored value is put back before the message appears, so the refused text is not left
        // in the grid while the user reads it.
        m_filling = true;
        item->setText(shape->GetFieldAsText(field));
        m_filling = false;
        platform::showWarning(QStringLiteral("フィールド %1 にこの値は入力できません: %2").arg(field, text));
        return;
    }
    // Show the value as stored (a number typed "1.50" reads back "1.5").
    m_filling = true;
    item->setText(shape->GetFieldAsText(field));
    m_filling = false;
    // Sent after the write and with the text as stored, so a listener gets "1.5" where "1.50" was
    // typed.
    Q_EMIT ValueChanged(field, item->text());
}
