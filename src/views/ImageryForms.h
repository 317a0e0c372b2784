#pragma once
// The imagery windows of this folder in the form registry: frmTransForm,
// frmCreateWorldFileImage, frmView2Raster, frmExportPixelStore. Each factory
// builds the window under its owner and keeps it in its form variable.
// RegisterViewForms calls it. UI thread only.

void RegisterImageryForms();
