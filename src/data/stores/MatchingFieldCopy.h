#pragma once
// Copying columns of an attribute database's T_main into the attributes of a
// layer's shapes, matched by the shapes' _CODE, and the window that gathers
// what to copy (TfrmMatchingFieldCopy, "属性データのマッチングコピー").
//
// The attribute database is a SQLite file (extension ".sqlite", any case) or an
// Access file (read only). T_main is read once and indexed by _CODE; when two
// rows share a code the first one read gives the values. Missing target fields
// are added to the layer as text fields and the values are set through the
// kernel, so the layer's unsaved edits stay and everything goes out in the one
// save at the end (a failed save leaves the layer's file as it was and the
// edits in memory). Any editable vector layer with a _CODE field works.
// UI thread only.

#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TCheckListBox;
class TGIS_LayerVector;

struct TMatchingCopyResult {
    // 0 done and saved; -1 no field to copy; -2 refused or failed (message).
    int code = 0;
    QString message;
    int matched = 0;
};

// T_main's column names in table order; empty with *error when the database or
// the table cannot be read.
QStringList ListAttributeTableFields(const QString& database, QString* error = nullptr);

// Copies the fields (T_main column names; "_CODE" is never copied) into every
// shape whose _CODE finds a row, each value as text, through the template when
// it is not empty (every "*FIELD*" replaced by the value). Asks the
// "modify_attribute" right of the layer first (the refusal is shown there).
// progress(position, maximum) is called per shape.
TMatchingCopyResult MatchingFieldCopy(TGIS_LayerVector& layer, const QString& database, const QString& templateText,
                                      const QStringList& fields,
                                      const std::function<void(int, int)>& progress = {});

class TfrmMatchingFieldCopy : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMatchingFieldCopy(QWidget* parent = nullptr);

    // The open dialog for the database; empty when cancelled. Tests replace it.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The fields of the legend's current layer into listCurrentLayerField; false
    // when there is no current vector layer.
    Q_INVOKABLE bool ListCurrentLayerFields();
    bool ListCurrentLayerFields(const TGIS_LayerVector& layer);
    // Adds T_main's columns to ckListAttributeField (the list is not cleared).
    void ListAttributeFields(const QString& database);
    QStringList CollectTickedFields() const;

    void bbtnSelectAttributesClick();
    void ckListAttributeFieldClickCheck(int index);
    void bbtnStartClick();

    QLineEdit* editAttributeSQLite = nullptr;
    QPushButton* bbtnSelectAttributes = nullptr;
    QListWidget* listCurrentLayerField = nullptr;
    TCheckListBox* ckListAttributeField = nullptr;
    QLineEdit* editCustomExpression = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

private:
    FileChooser m_chooseFile;
};
