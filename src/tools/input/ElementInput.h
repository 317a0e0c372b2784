#pragma once
// Element input: the element type words, StartElementInput (a type word starts a
// drawing mode of the main viewer; the palette kinds DDE, COM, EXE and BAT run
// their item), the input-layer folder, opening or offering to create an input
// layer, and the layer-name check. What a drawing mode writes travels in the
// element-input template of brevant_setting (APG_CURRENTLAYER, APG_REFERENCE1..3,
// APG_INPUTTEXT).
//
// UI thread only.

#include <QString>

#include <functional>

class TGIS_ViewerWnd;

// Element type words, compared exactly (case-sensitive).
bool IsPointTypeWord(const QString& word);
bool IsTextTypeWord(const QString& word);
bool IsLineTypeWord(const QString& word);
bool IsPolygonTypeWord(const QString& word);
bool IsElementTypeWord(const QString& word);

// Starts the drawing mode of "点", "点角", "字", "字角", "線" or "面" (other
// element words start nothing), or runs a palette kind ("DDE", "COM", "EXE",
// "BAT" in any case). The layer to write into is already in APG_CURRENTLAYER;
// layerName is not used.
void StartElementInput(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& typeWord);

// 0 usable; -1 begins with a digit, -2 holds double-byte characters, -3 not a
// usable name (empty for an element word, or a path piece: "/", "\", "..", NUL or
// a control character). Each failing test shows its message; later tests win.
int CheckInputLayerName(const QString& typeWord, const QString& layerName);

// The folder of input layers: the option editNewElementSaveFolder, else the
// per-user folder. Empty when the user declined to create a missing folder.
QString GetNewElementFolder();

// Opens N.ttkls of the input folder (with N.ttkls.ttkstyle when present) into the
// viewer, or offers the new-layer dialog. kind 0 point, 1 line, 2 polygon;
// dimension 0 2D, 1 3D. True when the layer was opened.
bool OpenOrCreateInputLayer(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& caption, int kind,
                            int dimension);

// Shows the new-layer dialog filled with these values (installed by the main
// window; without it the offer does nothing).
using TNewLayerOffer = std::function<void(const QString& name, const QString& caption, int kind, int dimension)>;
void SetNewLayerOffer(TNewLayerOffer offer);

// The refusal of "modify_shape" for element input.
inline const QString kNoCreateRightMessage = QStringLiteral("このレイヤーに図形を作成する権限がありません");
// Every input start asks the right first; false after the refusal message.
bool RequireCreateRight(const QString& layerName);
