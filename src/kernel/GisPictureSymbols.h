#pragma once
// Pictures used as marker symbols that do not come from a symbol file the
// drawing reads itself (photographs from a user file store, pictures chosen
// per shape): decoded once, kept at drawing size, and shared read-only with
// render jobs. A symbol text made here ("?picture:" + key) stands in a marker's
// Symbol and is looked up by the vector drawing before any file is read.
//
// Threading: any thread; the table is guarded, the images are implicitly
// shared and never changed once stored. They live for the program's life or
// until the key is registered again.

#include <QImage>
#include <QString>

#include <optional>

// The picture scaled (keeping its aspect) to at most the drawing's symbol size,
// stored under the key; returns the symbol text for it. A null image stores nothing
// and gives an empty text.
QString GisRegisterPictureSymbol(const QString& key, const QImage& picture);
// The symbol text of a key already stored; empty when there is none.
QString GisPictureSymbolText(const QString& key);
// The stored picture for a symbol text made by GisRegisterPictureSymbol.
std::optional<QImage> GisFindPictureSymbol(const QString& symbolText);
// Pictures stored so far (each registration counts): how often a picture was decoded.
int GisPictureSymbolRegistrations();
