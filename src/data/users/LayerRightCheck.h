#pragma once
// A layer right asked where a refusal is told at once (the editing modes, the
// attribute editor, macro words): the check of UserAuth.h with its warning
// box. Logic that returns its issues asks LayerRightGranted instead and words
// the refusal itself. UI thread only.

#include <QString>

// LayerRightGranted; when refused, shows refusalMessage as a warning (with the
// reason on a second line when the database could not be read) and returns false.
bool RequireLayerRight(const QString& layerName, const QString& rightColumn, const QString& refusalMessage);
