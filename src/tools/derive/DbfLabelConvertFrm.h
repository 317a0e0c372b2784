#pragma once
// Unit convertshpdbfLabelFrm.
//
// The DBF label converter TfrmConvertSHPDBFLabelHeader ("シェープDBFラベル変換"):
// for every "*.shp.fld" alias file of a folder, the shapefile's .dbf, .shp and
// .shx are copied to an output folder and the copied DBF's fields get the
// aliases as names (RenameDbfFields). A file whose alias count differs from
// its DBF's field count is skipped with a warning, so the copy is never left
// half renamed. UI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The aliases of an alias file's text, in line order: the header line
// "[TATUKGIS FIELDS]" (any letter case) and blank lines skipped; of every line
// holding "=", the text after the first "=" up to a further one, when it is
// not blank.
QStringList ParseFieldAliases(const QString& text);
// The number of fields of a dBASE file; -1 when it cannot be read.
int DbfFieldCount(const QString& dbfPath);
// Converts the listed alias files (names within inputFolder); the number of
// layers converted. warn receives the texts of skipped files.
int ConvertShpDbfLabels(const QString& outputFolder, const QString& inputFolder, const QStringList& aliasFiles,
                        const std::function<void(const QString&)>& warn,
                        const std::function<void(int, int)>& progress = {});

class TfrmConvertSHPDBFLabelHeader : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConvertSHPDBFLabelHeader(QWidget* parent = nullptr);
    ~TfrmConvertSHPDBFLabelHeader() override;

    void bbtnStartClick();

    QLineEdit* editInDir = nullptr;
    QPushButton* bbtnInDir = nullptr;
    QLineEdit* editOutDir = nullptr;
    QPushButton* bbtnOutDir = nullptr;
    QPushButton* bbtnStart = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StatusBar1 = nullptr;
};

// 1: closes an open converter, makes a new one and shows it; 0: releases it.
void ShowConvertSHPDBFLabelForm(int flag);
