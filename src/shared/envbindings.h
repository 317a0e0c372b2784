#pragma once
// The keys of the settings file as data: the options window's keys and the tool
// windows' sections. The loaders and savers of env walk these tables, so that a
// window's section is a table row list, not code. Built once, on first use; the
// UI thread only.

#include "shared/env.h"

#include <vector>

inline const QString kSectionWork = QStringLiteral("作業環境");
inline const QString kSectionMinimap = QStringLiteral("ミニマップ");
inline const QString kSectionPrint = QStringLiteral("印刷設定");
inline const QString kSectionGMSync = QStringLiteral("GMSync");

// The options window's 194 keys: 190 in "作業環境", 4 in "ミニマップ", by page.
const std::vector<SettingBinding>& AppSettingsBindings();

// The 42 tool windows, in the order of their routines; Print among them (its rows
// marked suffixed, the paper keys left to LoadPrintSettings).
const std::vector<TWindowSettingsLayout>& WindowSettingsLayouts();
// The layout of one window by its name ("Snap"); an empty layout for an unknown name.
const TWindowSettingsLayout& FindWindowSettingsSpec(const QString& window);

// The four start values of the web-map window, kept in the state record.
const std::vector<SettingBinding>& GMSyncDefaultBindings();
