#pragma once
// The input palette frmActiveGrid ("アクティブグリッド"): categories above, the
// items of the chosen category below, each row in its own colours; a double
// click on an item runs it (ActiveGrid.h). Check-list categories show the SEL
// ticks, toggled by a click and written back where the store allows it. One
// window for the run; the empty sub-grid frmActiveGridSub ("サブグリッド") opens
// for a "SUBMENU" item.

#include "tools/input/ActiveGrid.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QMenuBar;
class QPushButton;
class QSplitter;
class QTableWidget;

class TfrmActiveGridSub : public QDialog {
    Q_OBJECT
public:
    explicit TfrmActiveGridSub(QWidget* parent = nullptr);
    QLineEdit* editKeyword = nullptr;
    QPushButton* bbtnClearKeyword = nullptr;
    QTableWidget* DBGrid1 = nullptr;
};

class TfrmActiveGrid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmActiveGrid(QWidget* parent = nullptr);
    ~TfrmActiveGrid() override;

    QMenuBar* MainMenu1 = nullptr;
    QLineEdit* editKeyword = nullptr;
    QPushButton* bbtnClearKeyword = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QTableWidget* DBGrid2 = nullptr;

    // Opens a palette file (empty: the option editActiveGridTable found by
    // FindDataFile). A missing file does nothing; one that does not read says so.
    void OpenActiveGridFile(const QString& fileName);
    bool IsConnected() const { return m_store != nullptr; }
    // The items shown (of the current category).
    const QList<TPaletteItem>& ShownItems() const { return m_shown; }

    void DBGrid1CellClick(int row);
    void DBGrid2CellClick(int row, int column);
    void DBGrid2DblClick(int row);
    // Font commands of the two lists (+2 / -2 points).
    void ChangeFontSize(QTableWidget* grid, int delta);
    void SetTypeColumnShown(bool shown);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillCategories();
    void showCategory(int row);
    void arrangeColumns();

    std::unique_ptr<IPaletteStore> m_store;
    QList<TPaletteCategory> m_categories;
    QList<TPaletteItem> m_items;
    QList<TPaletteItem> m_shown;
    int m_category = -1;
    int m_typeWidth = 40;
    // The category grid's height from the settings, given to the splitter once it
    // has its size (at the first show); 0 once given.
    int m_grid1Height = 0;
};

TfrmActiveGrid* ActiveGridWindow();
TfrmActiveGrid& EnsureActiveGridWindow(QWidget* owner);
// Shows the palette (flag 1; building it when missing) and opens the file when
// given; flag 0 hides it.
void ShowActiveGridForm(int flag, const QString& paletteFile = QString());
// At start: with a user database in the program folder nothing happens (the
// project catalogue opens the palette after the login); else, with the option
// ckOpenActiveGrid checked, the palette is shown with the option's file.
void OpenActiveGridAtStart();
// The sub-grid window with the caption at that place and size.
void ShowActiveGridSubForm(const QString& caption, int top, int left, int height, int width);
TfrmActiveGridSub* ActiveGridSubWindow();
