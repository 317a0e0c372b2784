#pragma once
// The NIF2 writer: the work list of the conversion step and the conversion
// header in, the rows of one NIF2 file out (CP932, CR LF). Rows are ordered by
// ENT, then LIN, then work-list order; rows of a negative ENT are dropped.
// Formatting is pure; ExportNIF2 saves through platform::SaveFile, handing
// the rows to the file as they are made (a large sheet's rows are never held
// whole in memory).

#include "data/formats/ConvertTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class TGIS_FileWriteProgress;

namespace nif2 {

// The text code of a direction flag, justification and font name; 0 when the
// table has no entry.
int NIF2TextCode(int tateyoko, int justification, const QString& fontName);

struct Nif2WriteResult {
    QByteArray bytes;
    int rows = 0;
    // Text rows whose font or justification has no code (written with code 0).
    int unmatchedTexts = 0;
    QString error;
};

Nif2WriteResult FormatNIF2(const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh);
// The same rows handed to write in order, in pieces of whole rows (the
// result's bytes stay empty). When write returns false nothing more is made
// and the result's error says so. The progress window, when given, follows
// the sort ("ENTとLIN順にソートしています...") and the rows ("NIGMAS NIF2に出力しています..."
// under the row's layer name, position of the record count - 1; at most a few
// hundred updates however long the list).
using Nif2Sink = std::function<bool(QByteArrayView)>;
Nif2WriteResult FormatNIF2(const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh,
                           const Nif2Sink& write, TGIS_FileWriteProgress* progress = nullptr);

// False with result.error ("NIF2の作成に失敗!") when the file cannot be written.
// The progress window is shown ("しばらくお待ちください", "ENTとLIN順にソートしています")
// for the whole write and closed at its end, also when it fails.
bool ExportNIF2(const QString& path, const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh,
                Nif2WriteResult* result = nullptr, TGIS_FileWriteProgress* progress = nullptr);

// The one-box summary of unmatched text rows; empty when there were none.
QString Nif2UnmatchedTextMessage(int count);

} // namespace nif2
