/*
 * Looks through the program arguments for a request for information and builds the text that
 * answers it. Nothing is printed and the program is not ended here: the caller does both when it
 * gets a text, and starts as usual on nullopt.
 */
#include "app/CommandLineInfo.h"

QString CommandLineUsage()
{
    return QStringLiteral(
        "Usage: brevant [NOSPLASH] [project.ttkgp | project.ttkproject] [\"@COMMAND@argument...\"]...\n"
        "\n"
        "The arguments are handled in order:\n"
        "  a project file (\".ttkgp\", \".ttkproject\")  is opened;\n"
        "  an argument starting with \"@\"               runs as one macro command, for example\n"
        "                                              \"@READ_LAYER@path/to/file\" opens a data file (DM,\n"
        "                                              shapefile, GeoPackage, GeoTIFF, ...) and\n"
        "                                              \"@CLOSE_BREVANT\" ends the program;\n"
        "  NOSPLASH as the first argument              starts without the splash window.\n"
        "Any other argument, a plain data file among them, is ignored.\n"
        "\n"
        "  --help      print this text and exit\n"
        "  --version   print the program's version and exit\n"
        "\n"
        "Example:\n"
        "  brevant NOSPLASH \"@READ_LAYER@$HOME/maps/sheet.dm\"\n");
}

// The first matching argument decides, wherever it stands: "--version --help" gives the version.
// The match is exact and case-sensitive, so "--Help" is passed over. An empty version prints
// "brevant (version unknown)".
std::optional<QString> CommandLineInfoText(const QStringList& args, const QString& version)
{
    for (const QString& a : args) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return CommandLineUsage();
        if (a == QLatin1String("--version"))
            return QStringLiteral("brevant %1\n").arg(version.isEmpty() ? QStringLiteral("(version unknown)") : version);
    }
    return std::nullopt;
}
