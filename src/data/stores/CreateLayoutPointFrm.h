#pragma once
// The window that makes layout points for the legend's current layer.

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGIS_ViewerWnd;

class TfrmCreateLayoutPoint : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCreateLayoutPoint(QWidget* parent = nullptr);

    // The main viewer and the legend's current layer; tests replace them.
    std::function<TGIS_ViewerWnd*()> viewer;
    std::function<QString()> currentLayerName;

    void fillFields();
    // True when the points were written and added to the map.
    bool run();

    QRadioButton* radioOffset = nullptr;
    QRadioButton* radioAngle = nullptr;
    QGroupBox* groupOffset = nullptr;
    QGroupBox* groupAngle = nullptr;
    QGroupBox* groupSmart = nullptr;
    QLineEdit* editX = nullptr;
    QLineEdit* editY = nullptr;
    QLineEdit* editAngle = nullptr;
    QLineEdit* editDistance = nullptr;
    QCheckBox* checkSmart = nullptr;
    QComboBox* comboField = nullptr;
    QRadioButton* radioFieldValue = nullptr;
    QRadioButton* radioFieldPlusAngle = nullptr;
    QPushButton* buttonFields = nullptr;
    QPushButton* buttonRun = nullptr;

private:
    void showGroups();
};
