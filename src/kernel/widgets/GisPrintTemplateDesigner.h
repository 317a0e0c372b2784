#pragma once
// The page-template designer: the element list of a ".tpl" page, a property
// table of the chosen element, adding and deleting elements, a live preview of
// the page (with the print's map sources when it has any, frames without one
// shown as placeholders) and saving. Elements are placed by typing their
// rectangle; there is no dragging. UI thread only.

#include "kernel/GisTemplate.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class TGIS_TemplatePrint;

class TGIS_ControlPrintTemplateDesignerForm : public QDialog {
    Q_OBJECT

public:
    TGIS_ControlPrintTemplateDesignerForm(TGIS_TemplatePrint& print, QWidget* parent = nullptr);
    ~TGIS_ControlPrintTemplateDesignerForm() override;

    // Opens the designer on the print's template file, modal. A missing file
    // starts a new A4 page; a file that is not a template of ours says so and
    // starts a new page that is saved under a new name.
    static void ShowPrintTemplateDesigner(TGIS_TemplatePrint& print, QWidget* parent = nullptr);

    const TGIS_TemplateDocument& Document() const { return m_doc; }
    QString Path() const { return m_path; }
    void SetPath(const QString& path) { m_path = path; }

    void AddElement(TGIS_TemplateElementKind kind);
    void DeleteCurrentElement();
    void SelectElement(int row);
    // Writes the page to Path() (asked when empty); false when not saved.
    bool Save();
    QImage PreviewImage() const { return m_preview; }

    QListWidget* ElementList() const { return m_list; }
    QComboBox* PaperBox() const { return m_paper; }
    QComboBox* OrientationBox() const { return m_orientation; }
    QTableWidget* PropertyTable() const { return m_table; }

private:
    void load();
    void fillList();
    void fillTable();
    void refreshPreview();
    void onCellChanged(int row, int column);

    TGIS_TemplatePrint& m_print;
    TGIS_TemplateDocument m_doc;
    QString m_path;
    int m_current = -1;
    bool m_filling = false;
    QImage m_preview;

    QComboBox* m_paper = nullptr;
    QComboBox* m_orientation = nullptr;
    QListWidget* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_page = nullptr;
};
