/*
 * Builds and shows the modal about box, and supplies the web addresses read from the INI file.
 * ShowVersionForm creates the box, fills in the version and runs it; the constructor lays out the
 * rest, and showEvent sets the pointer width and the position as the box appears. The maker's
 * button goes through OpenMakerPage. Both address functions share infoAddress, so one check
 * decides what counts as an address.
 */
#include "app/VersionFrm.h"

#include "platform/dialogs/MessageService.h"
#include "platform/inifile/IniFile.h"
#include "shared/core/vrlib.h"
#include "shared/ShellOpenBox.h"
#include "shared/env.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

QString versionField(int index)
{
    try {
        return GetAppVersionInfo(index);
    } catch (const VrlibError&) {
        // A broken version record leaves the field empty.
        return QString();
    }
}

} // namespace

TfrmVersion::TfrmVersion(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmVersion"));
    setWindowTitle(QStringLiteral("情報"));
    // This replaces the whole set of flags, so Qt::Dialog has to be named again for the box to
    // remain a window of its own.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* maker = new QLabel(QStringLiteral("製造元"), this);
    QString company = versionField(1);
    bbtnOpenWebsite = new QPushButton(company.isEmpty() ? QStringLiteral("GIS Brevant") : company, this);
    bbtnOpenWebsite->setObjectName(QStringLiteral("bbtnOpenWebsite"));
    bbtnOpenWebsite->setDefault(true);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    auto* product = new QLabel(QStringLiteral("GIS Brevant"), this);
    lblBitType = new QLabel(this);
    lblBitType->setObjectName(QStringLiteral("lblBitType"));
    bbtnClose = new QPushButton(QStringLiteral("閉じる"), this);
    bbtnClose->setObjectName(QStringLiteral("bbtnClose"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(maker, 0, 0);
    grid->addWidget(bbtnOpenWebsite, 0, 1);
    grid->addWidget(product, 1, 0, 1, 2);
    grid->addWidget(lblVersion, 2, 0, 1, 2);
    grid->addWidget(lblBitType, 3, 0, 1, 2);
    grid->addWidget(bbtnClose, 4, 1);
    // Holds the box at the layout's size hint, so the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(bbtnOpenWebsite, &QPushButton::clicked, this, &TfrmVersion::bbtnOpenWebsiteClick);
    connect(bbtnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TfrmVersion::bbtnOpenWebsiteClick()
{
    OpenMakerPage(QString());
}

void TfrmVersion::showEvent(QShowEvent* event)
{
    lblBitType->setText(BitTypeText());
    // Centres the box on a visible owner. With the owner's frame 1000 by 800 at (0,0) and a box of
    // 200 by 100, the centres (499,399) and (99,49) give the position (400,350).
    if (const QWidget* owner = parentWidget(); owner && owner->isVisible())
        move(owner->frameGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

QString BitTypeText()
{
    return QStringLiteral("(%1bit)").arg(QT_POINTER_SIZE * 8);
}

namespace {

// An https address of the section "情報" of the INI beside the program.
QString infoAddress(const QString& key)
{
    const QString ini = GetFallbackIniFileName();
    if (ini.isEmpty() || !QFileInfo(ini).isFile())
        return QString();
    const QString address = platform::IniFile(ini).ReadString(QStringLiteral("情報"), key, QString()).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return QString();
    // The text is returned as written, not in QUrl's form, so OpenMakerPage sees whether it ends
    // in a slash.
    return address;
}

} // namespace

QString MakerSiteAddress()
{
    return infoAddress(QStringLiteral("メーカーサイト"));
}

QString OnlineManualAddress()
{
    return infoAddress(QStringLiteral("システム説明書"));
}

bool OpenMakerPage(const QString& path)
{
    QString address = MakerSiteAddress();
    if (address.isEmpty()) {
        platform::showWarning(kMakerSiteMissingMessage);
        return false;
    }
    // Drops one of two meeting slashes: "…/" and "/faq" give "…/faq". When neither side has one,
    // none is added.
    if (address.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/')))
        address.chop(1);
    return ShellOpenOrReport(address + path);
}

void ShowVersionForm(QWidget* owner)
{
    // WA_DeleteOnClose deletes the box as exec ends, so nothing may use it afterwards. The version
    // is set before that, because the constructor leaves its label empty.
    QPointer<TfrmVersion> form = new TfrmVersion(owner);
    form->lblVersion->setText(QStringLiteral("Ver ") + versionField(3));
    form->exec();
}
