#pragma once
// The minimap GISminimap: a small second viewer showing the main project (or a
// project of its own) with a frame of the main view. The frame is two shapes,
// a polygon in the layer named SYSTEM_GENERAL_BUFFERS and a line in the layer
// named SYSTEM_GENERAL_POINTS of the minimap, both in the minimap colour and
// transparency, plus the frame layer "forminimap". The main window's minimap
// refresh moves the two shapes with the main view. UI thread only.

#include "kernel/GisTypes.h"

#include <QString>

#include <functional>

class QWidget;
class TGIS_Shape;
class TGIS_ViewerWnd;

// The minimap options as the options window holds them.
struct TMinimapOptions {
    int projectChoice = 0;  // radiogrpMinimapProject: 0 the main project, 1 its own file
    QString projectFile;    // editMinimapProject
    QString colorText = QStringLiteral("0:128:255");
    QString transparencyText = QStringLiteral("30");
};
// From the options window (the defaults without it).
TMinimapOptions MinimapOptions();

// The project the minimap shows: its own file with choice 1, else the main project.
QString MinimapProjectFile(const TMinimapOptions& options, const QString& mainProject);
// "r:g:b"; (0, 128, 255) when the text is not three numbers.
TGIS_Color MinimapAreaColor(const QString& text);
// Opacity in percent; 30 when the text is no number.
int MinimapTransparency(const QString& text);

// The two coloured in-memory layers, hidden from the legend, in the viewer's system.
void CreateMinimapLayers(TGIS_ViewerWnd& minimap, const TMinimapOptions& options);
struct TMinimapShapes {
    TGIS_Shape* frame = nullptr;  // minishp
    TGIS_Shape* line = nullptr;   // minishpo
};
// The frame shapes and the frame layer; the minimap zooms to its full extent and
// is restricted to it.
TMinimapShapes CreateMinimapShapes(TGIS_ViewerWnd& minimap);
// Opens the project in the minimap and builds its layers and frame; nothing (and
// empty shapes) when the file does not exist or cannot be read (error: the reader's why).
TMinimapShapes OpenMinimap(TGIS_ViewerWnd& minimap, const TMinimapOptions& options, const QString& mainProject,
                           QString* error = nullptr);

// What the minimap panel says while its viewer is empty: what the minimap shows
// and the option that names it, or why that file could not be opened.
QString MinimapEmptyNote(const TMinimapOptions& options, const QString& mainProject, const QString& openError = {});

// The minimap panel shows the note (lblMinimapNote) in place of the viewer while
// the viewer is empty, whenever the panel shows and after RefreshMinimapNote.
void InstallMinimapNote(QWidget& panel, TGIS_ViewerWnd& minimap, std::function<QString()> note);
// viewer: the viewer is shown at its size in the panel whatever it holds (before
// it opens a project and fits it into itself).
void RefreshMinimapNote(QWidget& panel, bool viewer = false);
