#pragma once
// The input palette's data and what a double click on an item does, without
// widgets. A palette database holds the tables T_category and T_item (columns by
// name; see PaletteStore below). Access files (".mdb", ".accdb") are read through
// the read-only Access layer; a SQLite file with the same tables is read and its
// SEL ticks are written back. Items are filtered by category in memory; no text
// of the database ever reaches SQL.

#include <QColor>
#include <QList>
#include <QString>

#include <memory>

class TGIS_ViewerWnd;

struct TPaletteCategory {
    QString name;        // カテゴリ
    QString gridColor;   // グリッドカラー "r:g:b"
    QString fontColor;   // グリッドフォントカラー
    QString type;        // タイプ ("チェック": a check-list category)
    bool isCheckList() const { return type == QStringLiteral("チェック"); }
};

struct TPaletteItem {
    qint64 key = -1;     // the row's identity in its store
    QString category;    // カテゴリ
    QString displayName; // 表示名
    QString type;        // 要素タイプ
    QString layerName;   // レイヤー名
    int dimension = 0;   // 次元 (0 when missing or unreadable)
    QString reference1, reference2, reference3;
    QString gridColor, fontColor;
    bool sel = false;    // SEL
};

class IPaletteStore {
public:
    virtual ~IPaletteStore() = default;
    // Categories and items, each in the order of their ソートキー.
    virtual QList<TPaletteCategory> Categories() const = 0;
    virtual QList<TPaletteItem> Items() const = 0;
    // Writes an item's SEL; false with *error (Japanese) when it cannot.
    virtual bool SetSel(const TPaletteItem& item, bool on, QString* error) = 0;
};

// The store of a palette file by its extension; null with *error for a file that
// does not open or lacks the tables, null without error for another extension.
std::unique_ptr<IPaletteStore> OpenPaletteStore(const QString& path, QString* error);

// The items of one category, in the store's order.
QList<TPaletteItem> PaletteItemsOf(const QList<TPaletteItem>& items, const QString& category);
// "r:g:b" as a colour; the fallback for an empty or unreadable text.
QColor PaletteColor(const QString& text, const QColor& fallback);
// The new-layer kind of an item's type word: 0 point and text, 2 polygon, 1 else;
// and the dimension index: 1 for 3, else 0.
int PaletteKindIndex(const QString& typeWord);
int PaletteDimensionIndex(int dimension);

// A double click on an item: the template from the item, then for element words
// the right, the name check and the layer (opened or offered when the viewer
// lacks it), then StartElementInput for any type, and the main window to front.
void RunPaletteItem(TGIS_ViewerWnd& viewer, const TPaletteItem& item);
