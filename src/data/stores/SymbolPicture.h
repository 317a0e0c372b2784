#pragma once
// Picture-symbol layers: an in-memory layer of the main viewer that shows a
// picture at every shape of a source layer (a photograph per point), built
// three ways: one picture file for every shape (type 0); a file per shape named
// head + field value + tail (type 1); the picture stored under that name in a
// user file store's t_userfile (type 2, names compared without case). The
// window TfrmSymbolPicture ("シンボルピクチャ") gathers the inputs.
//
// Each shape of the picture layer is a point shape carrying the source shape's
// geometry and fields; its marker is the picture at the size text given. Pictures are
// decoded once per name into the kernel's picture-symbol table at drawing size
// (kernel/GisPictureSymbols.h), whatever the number of shapes naming them.
//
// The picture layer's name may only be new, or that of an earlier picture
// layer of this tool (in memory), which is emptied and refilled; any other
// layer's name, and the source's own, is refused and no layer changes.
// UI thread only.

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QGroupBox;
class QPushButton;
class SqliteQuery;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TRadioGroup;

inline constexpr const char* kSymbolPictureDefaultSize = "SIZE:50pt";

struct TSymbolPictureRequest {
    QString size = QString::fromLatin1(kSymbolPictureDefaultSize);
    QString layerName;
    QString caption;
    QString minScale; // denominators as text; not a number counts as 1
    QString maxScale;
    QString head;     // type 0: the picture file
    QString field;
    QString tail;
    int type = 0;
    QString userFileStore;
};

// 1/number for the text, 1 when it is not a number.
double SymbolPictureScale(const QString& denominator);

// Adds a point shape to the picture layer with the source's geometry and fields
// and the picture of the file as its marker; -1 (nothing added) when the file
// does not exist or is no picture.
int AddPictureSymbolFromFile(TGIS_LayerVector& pictures, const TGIS_Shape& source, const QString& file,
                             const QString& size);
// The same with the picture stored under the name in the table of the query's
// connection: 1 when added, -1 when there is no such row, its FILEBIN is NULL or
// no picture.
int AddPictureSymbolFromStore(TGIS_LayerVector& pictures, const TGIS_Shape& source, const QString& name,
                              const QString& table, SqliteQuery& query, const QString& size);

// Builds the picture layer; the number of shapes that got a picture, or -1 for a
// refused name ("そのレイヤー名は既に存在しています", shown) or an unreadable store.
int CreateSymbolPictureLayer(TGIS_LayerVector& source, TGIS_ViewerWnd& viewer, const TSymbolPictureRequest& request);

class TfrmSymbolPicture : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSymbolPicture(QWidget* parent = nullptr);

    void FormShow();
    void UpdateSymbolPictureLayout();
    void bbtnStartClick();
    TSymbolPictureRequest Request() const;

    TRadioGroup* radiogrpShoriType = nullptr;
    QGroupBox* gboxPictureFileName = nullptr;
    QLineEdit* editPictureFname = nullptr;
    QPushButton* bbtnMinimapProject = nullptr;
    QGroupBox* gboxCustomFileName = nullptr;
    QLineEdit* editAddTextToHead = nullptr;
    QComboBox* cmbField = nullptr;
    QLineEdit* editAddTextToTail = nullptr;
    QLineEdit* editUserFileStore = nullptr;
    QPushButton* bbtnUserFileStore = nullptr;
    QLineEdit* editLayerName = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    QLineEdit* editSize = nullptr;
    TRadioGroup* radiogrpExtent = nullptr;
    QComboBox* cmbScaleFilterMin = nullptr;
    QComboBox* cmbScaleFilterMax = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_loaded = false;
};
