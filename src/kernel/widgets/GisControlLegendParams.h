#pragma once
// TGIS_ControlLegendParamsDialog: the layer-properties dialog of the legend
// for the current style section of a vector layer: area colour, outline
// colour and width, fill pattern, line colour and width, marker colour,
// style and size, and the label field. Values are typed in the kernel's text
// forms ("ARGB:FFFF0000", "SIZE:2pt", "DiagCross"); OK writes them all or,
// when one does not read, none (a message names it and the dialog stays).
//
// The layer is reached through a resolver called before every use, so the
// dialog never writes to a layer that was deleted while it was open.

#include <QDialog>
#include <QMap>

#include <functional>

class QComboBox;
class QLineEdit;
class TGIS_LayerVector;

class TGIS_ControlLegendParamsDialog : public QDialog {
    Q_OBJECT
public:
    using Resolver = std::function<TGIS_LayerVector*()>;
    explicit TGIS_ControlLegendParamsDialog(Resolver layer, QWidget* parent = nullptr);

    // The edit of a section key ("Area.Color", ...), the label-field box.
    QLineEdit* Edit(const QString& key) const { return m_edits.value(key); }
    QComboBox* LabelField() const { return m_labelField; }
    // Writes the values into the layer's current section; false (nothing written) when one does not read.
    bool Apply();

    // The keys the dialog edits, in the order shown.
    static const QStringList& EditedKeys();

Q_SIGNALS:
    void Applied();

public Q_SLOTS:
    void accept() override;

private:
    Resolver m_layer;
    QMap<QString, QLineEdit*> m_edits;
    QComboBox* m_labelField = nullptr;
};
