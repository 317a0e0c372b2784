#pragma once
// The rectification window TfrmTransForm ("トランスフォーム", form variable
// frmTransForm): the GCP pairs entered on the sub map window and the main window
// (GCPInput.h), a cutting polygon (WKT), the polynomial order, and the ".trn"
// file the kernel applies to "<file>" when it opens it (kernel/GisTransform.h).
// Created on first use, shown without blocking, stays on top; keeps its
// position in the section "トランスフォーム". UI thread only.

#include "kernel/GisTransform.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TRadioGroup;

// ---- The window's logic, without widgets ----------------------------------------

// The transformation the rows, memo and order item (0..2) describe; the memo
// loses its line breaks. False with the message when a row is not four numbers
// (naming its row, counted from 1) or there are fewer rows than the order needs.
bool BuildTransform(const QStringList& rows, const QString& memo, int orderIndex, TGIS_TransformPolynomial& out,
                    QString* error);
// Writes the ".trn": the four-line text ("Order=1" whatever the order) for no
// rows, else the kernel's file of BuildTransform. Nothing is written on failure.
bool SaveTransformFile(const QString& path, const QStringList& rows, const QString& memo, int orderIndex,
                       QString* error);
// The rows of a loaded transformation ("%.3f,%.3f,%.3f,%.3f").
QStringList TransformRows(const TGIS_TransformPolynomial& transform);
// "POLYGON((x y,...))" of the first part's points ("%.3f %.3f"); empty for no points.
QString CuttingPolygonText(const QList<TGIS_Point>& points);
// True when the name ends in ".trn", compared without case.
bool HasTrnExtension(const QString& path);

class TfrmTransForm : public QMainWindow {
public:
    explicit TfrmTransForm(QWidget* parent = nullptr);
    ~TfrmTransForm() override;

    QTabWidget* PageControl1 = nullptr;
    QListWidget* listgcp = nullptr;
    QPushButton* btnAddGCP = nullptr;
    QPushButton* btnDeleteGCP = nullptr;
    QPushButton* btnClearGCP = nullptr;
    TRadioGroup* radiogrpPolynomial = nullptr;
    QPlainTextEdit* MemoCuttingPolygon = nullptr;
    QPushButton* btnCuttingFromShape = nullptr;
    QPushButton* btnClearCutting = nullptr;
    QPushButton* btnAssignCurrentLayer = nullptr;
    QLabel* StatusBar1 = nullptr;

    void AddGCPRow(const TGIS_Point& source, const TGIS_Point& target);
    void ShowTransformInDialog(const TGIS_TransformPolynomial& transform);
    QStringList Rows() const;
    void SetCuttingPolygonFromShape();
    // "TRNファイルを保存(&W)" and "TRNファイルを読み込み(&R)".
    void SaveTrnCommand();
    void LoadTrnCommand();
    void ClearGCPs();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The window while it is open.
extern QPointer<TfrmTransForm> frmTransForm;

// Appends a pair to the open window's list (nothing when it is not open).
void AddGCPRow(const TGIS_Point& source, const TGIS_Point& target);
