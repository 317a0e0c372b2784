#pragma once
// The point-cloud windows of this folder in the form registry: the factory
// frmCreateLIDARProject (built under its owner, kept in its form variable) and
// the routine ShowRapidClipForm (flag 1 show, 0 save and release).
// RegisterViewForms calls it. UI thread only.

void RegisterPointCloudForms();
