#pragma once
// The options' table link: the columns of a table of an Access database shown
// beside a layer's own attributes, joined by key (a read-only join of the
// kernel layer, made anew at each project opening). UI thread only.

#include <QString>

#include <memory>

class TGIS_ViewerWnd;
struct TGIS_LayerJoin;
namespace platform {
class AccessRecordset;
}

// 0 when no file is at dbPath (nothing done, nothing said); otherwise 1, after
// the error box "データベースリレーション設定のエラーです" when the database, the
// table (looked up in the file's catalogue, no SQL), its key field, the layer or
// the layer's key field cannot be used.
int LinkDatabaseTable(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& layerKey,
                      const QString& tableKey, const QString& table, const QString& dbPath);
// The options' link for the main viewer (the hook of the project commands).
void LinkOptionsDatabaseTable();

// The rows of an open recordset keyed by the text of keyField (first row of a
// key wins); null when the recordset has no such field.
std::shared_ptr<TGIS_LayerJoin> JoinFromRecordset(platform::AccessRecordset& rows, const QString& keyField,
                                                  const QString& layerKey);

inline const QString kDatabaseLinkErrorMessage = QStringLiteral("データベースリレーション設定のエラーです");
