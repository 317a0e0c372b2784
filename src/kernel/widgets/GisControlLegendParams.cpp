#include "kernel/widgets/GisControlLegendParams.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "platform/dialogs/MessageService.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

struct EditedKey {
    const char* key;
    const char* caption;
};

const EditedKey kKeys[] = {
    {"Area.Color", "塗りつぶしの色"},   {"Area.OutlineColor", "外周線の色"}, {"Area.OutlineWidth", "外周線の幅"},
    {"Area.Pattern", "塗りつぶしパターン"}, {"Line.Color", "線の色"},         {"Line.Width", "線の幅"},
    {"Marker.Color", "マーカーの色"},   {"Marker.Style", "マーカーの形"},    {"Marker.Size", "マーカーのサイズ"},
};

} // namespace

const QStringList& TGIS_ControlLegendParamsDialog::EditedKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const EditedKey& e : kKeys)
            k << QString::fromLatin1(e.key);
        return k;
    }();
    return keys;
}

TGIS_ControlLegendParamsDialog::TGIS_ControlLegendParamsDialog(Resolver layer, QWidget* parent)
    : QDialog(parent), m_layer(std::move(layer))
{
    auto* form = new QFormLayout(this);
    const TGIS_LayerVector* l = m_layer();
    setWindowTitle(l ? QStringLiteral("レイヤーのプロパティ - %1").arg(l->Caption()) : QStringLiteral("レイヤーのプロパティ"));
    for (const EditedKey& e : kKeys) {
        auto* edit = new QLineEdit(this);
        const QString key = QString::fromLatin1(e.key);
        edit->setObjectName(key);
        if (l)
            edit->setText(l->Params().GetAsText(key));
        form->addRow(QString::fromUtf8(e.caption), edit);
        m_edits.insert(key, edit);
    }
    m_labelField = new QComboBox(this);
    m_labelField->addItem(QString());
    if (l) {
        m_labelField->addItems(l->FieldNames());
        const QString current = l->Params().Labels.Field();
        const int at = m_labelField->findText(current, Qt::MatchFixedString);
        if (at >= 0)
            m_labelField->setCurrentIndex(at);
        else if (!current.isEmpty()) {
            // A template that is more than one field: shown, kept unless changed.
            m_labelField->addItem(current);
            m_labelField->setCurrentIndex(m_labelField->count() - 1);
        }
    }
    form->addRow(QStringLiteral("ラベルのフィールド"), m_labelField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

bool TGIS_ControlLegendParamsDialog::Apply()
{
    TGIS_LayerVector* l = m_layer();
    if (!l) {
        platform::showWarning(QStringLiteral("レイヤーが閉じられたため設定できません"));
        return false;
    }
    TGIS_ParamsSectionVector section = l->Params();
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        const QString text = it.value()->text().trimmed();
        if (text == section.GetAsText(it.key()))
            continue;
        if (!section.SetAsText(it.key(), text)) {
            platform::showWarning(QStringLiteral("%1 の値が正しくありません: %2").arg(it.key(), text));
            it.value()->setFocus();
            return false;
        }
    }
    const QString field = m_labelField->currentText();
    if (field != section.Labels.Field())
        section.Labels.SetField(field);
    l->Params() = section;
    Q_EMIT Applied();
    return true;
}

void TGIS_ControlLegendParamsDialog::accept()
{
    if (Apply())
        QDialog::accept();
}
