#pragma once

#include <QIcon>
#include <QStringView>

// The pictures of the main window's button bar, by the button's object name
// ("bbtnZoomin", "bbtnVUndo", ...), drawn at the bar's picture size. A name
// that is no button of the bar gets an empty icon.
inline constexpr int kBarPictureSize = 24;
QIcon BarPicture(QStringView buttonName);
