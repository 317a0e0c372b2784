#pragma once
// The update: fetch the package, check and unpack it beside the program, keep a
// backup, end the running map application, swap the files in, restart it and
// prune the backups. Nothing in the program folder changes before the package
// has been downloaded whole and every entry extracted and verified; a failure
// while the files are swapped puts the previous files back.
//
// The window shows what the sequence reports through UpdateUi; the sequence
// itself touches no widget, so tests run it without a display. Runs on the UI
// thread; the network and process waits pump events through UpdateUi.

#include "updater/PackageDownload.h"
#include "updater/ProcessControl.h"
#include "updater/RenewerSettings.h"
#include "updater/StagedInstall.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;

namespace updater {

class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    virtual void setStatus(const QString& text) = 0;
    // Bytes received and the announced total (-1 when none).
    virtual void setProgress(qint64 received, qint64 total) = 0;
    // The window asking the user to close the application, with its description.
    virtual void showEndingMessage(const QString& description) = 0;
    virtual void hideEndingMessage() = 0;
    virtual void pump() {}
};

// The main executable named by argument 1, checked: it must be an existing
// executable file in the updater's own folder and not the updater itself,
// because the sequence ends, replaces and starts it. The canonical path, or
// empty with *error.
QString checkMainExecutable(const QString& argument, const QString& updaterFolder, const QString& ownExecutable,
                            QString* error);

// The package location from the executable's version record (its "InternalName"
// value), made https; empty when there is none. *error is set when the record
// is there but cannot be read.
QString readPackageLocation(const QString& executable, QString* error = nullptr);

// The executable's FileDescription; empty when it has none.
QString readFileDescription(const QString& executable);

struct UpdateParams {
    QString mainExecutable; // checked by checkMainExecutable
    QUrl location;
    RenewerSettings settings;
    QDate today = QDate::currentDate();
    ProcessEndOptions endOptions;
    InstallHooks installHooks;
    // Starts the new version; default platform::startDetached.
    std::function<bool(const QString& program, const QStringList& args)> startProgram;
};

enum class UpdateOutcome {
    Finished,      // new version installed and started
    NotDownloaded, // the package was not fetched; nothing changed
    Failed,        // stopped with the program folder as it was (or, after the swap, not restarted)
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Failed;
    QString message; // for the user, when not Finished
};

// Work names in the program folder; leftovers of an interrupted run are cleared.
inline constexpr const char* kPackageFileName = "$$$_download.zip";
inline constexpr const char* kStagingFolderName = "$$$_renewer_stage_";
inline constexpr const char* kRollbackFolderName = "$$$_renewer_rollback_";

class UpdateSequence {
public:
    UpdateSequence(QNetworkAccessManager& network, UpdateUi& ui);

    UpdateResult run(const UpdateParams& params);

private:
    QNetworkAccessManager& m_network;
    UpdateUi& m_ui;
};

} // namespace updater
