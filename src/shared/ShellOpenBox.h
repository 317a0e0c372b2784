#pragma once
// Opening a document or a web address with the desktop's handler, and saying so in
// an error box when that fails: "起動または開くのを失敗しました" titled "エラー",
// over the window the user works in. UI thread only.

#include <QString>

// ShellOpen (core/vrlib), then the error box when it gives false. The result is
// ShellOpen's: true when the document was handed to the desktop.
bool ShellOpenOrReport(const QString& fileOrUrl);

// The error box alone, for callers that open through a port of their own.
void ReportShellOpenFailure();
