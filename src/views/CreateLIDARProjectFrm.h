#pragma once
// Smart projects of point clouds: WriteLidarSmartProject writes a kernel XML
// project that shows each LAS/LAZ file twice, as a detailed layer when the map
// is zoomed in past 1:S and as its voxel overview ("?pcf") when zoomed out.
// The window TfrmCreateLIDARProject ("点群用スマートプロジェクトを作成")
// gathers the files and the look, and keeps them in the settings section
// "スマートプロジェクト作成".
//
// Text placed in the XML (names, paths, colour and size texts) is escaped, so
// a file name with "&", "<", ">" or '"' cannot break or change the project.
// Paths are relative to the project's folder, with "/" between folders.
//
// UI thread only.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRadioGroup;

struct TLidarProjectRequest {
    QStringList Files;                 // point-cloud files, in order
    QString ScaleText = QStringLiteral("500"); // S; not a number counts as 1
    int LegendChoice = 0;              // 0 both, 1 overview only, 2 details only
    QString ColorWide = QStringLiteral("ARGB:FF0000FF");
    QString ColorDetails = QStringLiteral("ARGB:FFFF0000");
    QString SizeDetails = QStringLiteral("SIZE:5pt");
    QString SmartSizeDetails = QStringLiteral("SIZE:5m");
};

// One section's lines (WriteLidarSection of the window), appended.
void WriteLidarSection(QStringList& lines, const QString& caption, const QString& size, bool hideFromLegend,
                       const QString& maxScale, const QString& minScale, const QString& color,
                       const QString& smartSize);
// The project's text for a project file at projectPath. Each section caption,
// as it is written, goes to onCaption (the window shows it in its title).
QString LidarSmartProjectText(const TLidarProjectRequest& request, const QString& projectPath,
                              const std::function<void(const QString&)>& onCaption = {});
// Writes the text (UTF-8) to the path in one step; false with the file error.
bool WriteLidarSmartProject(const TLidarProjectRequest& request, const QString& projectPath, QString* error,
                            const std::function<void(const QString&)>& onCaption = {});

class TfrmCreateLIDARProject : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateLIDARProject(QWidget* parent = nullptr);
    ~TfrmCreateLIDARProject() override;

    TLidarProjectRequest Request() const;

    void bbtnAddLayersClick();
    void bbtnRemoveLayerClick();
    void bbtnRemoveAllLayerClick();
    void bbtnSaveProjectFileClick();
    void bbtnStartClick();

    QLineEdit* editSaveProjectFname = nullptr;
    QPushButton* bbtnSaveProjectFile = nullptr;
    QListWidget* listFname = nullptr;
    QPushButton* bbtnAddLayers = nullptr;
    QPushButton* bbtnRemoveLayer = nullptr;
    QPushButton* bbtnRemoveAllLayer = nullptr;
    QComboBox* cmbScale = nullptr;
    TRadioGroup* radiogrpDisplayLegend = nullptr;
    QLineEdit* editColorWide = nullptr;
    QLineEdit* editColorDetails = nullptr;
    QLineEdit* editSizeDetails = nullptr;
    QLineEdit* editSmartSizeDetails = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};

extern QPointer<TfrmCreateLIDARProject> frmCreateLIDARProject;
