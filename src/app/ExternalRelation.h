#pragma once
// The external relation: an attribute value handed to another program (the
// configured application with the file as its one argument, the desktop's
// program for the file, or another program's command socket), and the quick
// relation of the current shape by the configured mode. UI thread only.
//
// Files are opened only through ShellOpen, which refuses programs, scripts and
// desktop entries, so a value can never make the program run something; the
// application gets the file as one argument, never through a shell. A value
// with "@", CR or LF would add fields to the text the other program receives:
// such a value is not sent.

#include <QString>
#include <QStringList>

#include <functional>

// The options of the page "外部リレーション".
struct TExternalRelationSettings {
    QString application;  // editGaibuApp
    QString dataFolder;   // editGaibuReadDir (relative: to the open project's folder)
    QString extension;    // editGaibuReadDataExt, with or without its dot
    int mode = 0;         // radiogrpSendDataConvert, 0 to 8
    int openWithoutApp = 0; // radiogrpOpenFilingIfNoApp: 0 the desktop, 1 the built-in viewer
    QString quickField;   // editQuickRelationFieldName
    QString ddeService;   // editDDEAppname
    QString ddeTopic;     // editDDETopic
    QString ddeCommand;   // editDDECommand
    QString projectFile;  // CURR_PROJECTFILEPATH
};
TExternalRelationSettings ExternalRelationSettingsFromOptions();

// What the relation does with one value.
struct TRelationStep {
    enum class Kind { Nothing, Warning, Information, OpenFile, StartApplication };
    Kind kind = Kind::Nothing;
    QString text; // the message
    QString file; // the file to open or to give the application
};
// The decision for a value (after the mode's width conversion).
TRelationStep ResolveExternalRelation(const TExternalRelationSettings& s, const QString& value);

// Where the relation goes; tests replace them.
struct TExternalRelationPorts {
    std::function<bool(const QString& file)> shellOpen;
    std::function<void(const QString& application, const QStringList& arguments, const QString& title)> runOrActivate;
    // Sends the text to the service's topic without waiting; false when it was not sent.
    std::function<bool(const QString& service, const QString& topic, const QString& text)> post;
};
TExternalRelationPorts SetExternalRelationPorts(TExternalRelationPorts ports); // empty members: the real ones

void SendToExternalApp(const TExternalRelationSettings& s, const QString& value);
void SendToExternalApp(const QString& value);
void RunExternalAppWithParam(const TExternalRelationSettings& s, const QString& value);

// The macro text of the command-socket modes 3, 5 and 6; empty for other modes.
QString QuickRelationMacroText(const TExternalRelationSettings& s, const QString& value, const QString& layerName,
                               const QString& uid);
// The quick relation of the current shape.
void QuickRelation(const TExternalRelationSettings& s);
void QuickRelation();

inline const QString kRelationSendFailedMessage = QStringLiteral("正しく送信ができませんでした");
