#pragma once
// The about box frmVersion ("情報"): the maker's button, "Ver " and the program's
// FileVersion, "GIS Brevant" and the build's pointer width. It exists only while
// it is shown (modal) and releases itself on close. UI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TfrmVersion : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVersion(QWidget* owner = nullptr);

    void bbtnOpenWebsiteClick();

    QPushButton* bbtnOpenWebsite = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblBitType = nullptr;
    QPushButton* bbtnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// "(64bit)" for this build: the real pointer width, not a fixed text.
QString BitTypeText();

// The maker's site: a setting without a built-in value, read from the INI beside
// the program (section "情報", key "メーカーサイト"); only an https address counts.
// Empty when none is set.
QString MakerSiteAddress();
// The online system manual: key "システム説明書" beside the maker's site, the same
// rules (https only); empty when not set.
QString OnlineManualAddress();
// Opens the maker's site followed by path ("" for the home page) with the
// desktop's handler; warns when no address is set and shows the error box when
// the desktop cannot open it. False when nothing was opened.
bool OpenMakerPage(const QString& path);

// The Help menu's "バージョン情報(&V)": the box, shown modally.
void ShowVersionForm(QWidget* owner);

inline const QString kMakerSiteMissingMessage = QStringLiteral("メーカーサイトのアドレスが設定されていません");
