#pragma once
// The file and folder dialogs of the imagery windows. The built-in chooser is
// QFileDialog; it answers empty (a cancel) without showing anything when
// BREVANT_NONINTERACTIVE=1. Tests install one that answers. UI thread only.

#include <QString>

#include <functional>

class QWidget;

struct TViewFileRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    QString title;
    // Qt filter text ("JPEGファイル(*.jpg);;TIFファイル(*.tif)").
    QString filter;
    // The folder or the proposed file.
    QString start;
    // Added to a typed name without extension (Save only).
    QString defaultSuffix;
};
using TViewFileChooser = std::function<QString(const TViewFileRequest& request, QWidget* parent)>;

// Installs a chooser (null: the built-in one) and returns the previous one.
TViewFileChooser SetViewFileChooser(TViewFileChooser chooser);
// The chosen path; empty when cancelled.
QString ChooseViewFile(const TViewFileRequest& request, QWidget* parent);
