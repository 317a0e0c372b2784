#pragma once
// Shortest route: the window TfrmShortPath ("最短路探索（近道検索）") gathers the
// inputs of RunShortPath (ShortPathLogic.h) and shows the length, or
// kNoRouteMessage when the two points are not joined, or the refusal.
//
// UI thread only.

#include "tools/analysis/ShortPathLogic.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmShortPath : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShortPath(QWidget* parent = nullptr);

    TShortPathRequest Request() const;
    void bbtnStartClick();
    void FillLayers();

    QComboBox* cmbLineLayer = nullptr;
    QRadioButton* radiobtn2PointSearch = nullptr;
    QRadioButton* radiobtnKeySearch = nullptr;
    QGroupBox* gboxRootSettingsWithKey = nullptr;
    QComboBox* cmbField = nullptr;
    QLineEdit* editStartKeyword = nullptr;
    QLineEdit* editEndKeyword = nullptr;
    QLineEdit* editQuery = nullptr;
    QLineEdit* editOffset = nullptr;
    QCheckBox* ckFitDisplay = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillFields();
};
