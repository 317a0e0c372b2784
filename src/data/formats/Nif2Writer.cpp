/*
 * Turns a conversion work list into fixed-width NIF2 rows and can save them to a file. The
 * streaming FormatNIF2 does the work: it writes two header rows, reads ENT and LIN once per table
 * row, sorts record indexes by them, then formats each record and hands whole rows to the sink in
 * pieces. The in-memory overload and ExportNIF2 differ only in the sink they pass. Nothing after a
 * refused piece is made, and ExportNIF2 commits the file only when formatting ended without an
 * error.
 */
#include "data/formats/Nif2Writer.h"

#include "kernel/GisStorage.h"
#include "platform/SaveFile.h"
#include "platform/TextCodec.h"
#include "shared/vrmath.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <numeric>

namespace nif2 {

namespace {

struct FontCode {
    int tateyoko;
    int justification;
    int groupA;
    int groupB;
};

// In each entry groupB is groupA plus one. Code 27 is absent because symbols use it.
// Justifications 3 to 5 and 9 to 11 have no entry, so they give code 0.
constexpr FontCode kFontCodes[] = {
    {0, 0, 37, 38},  {0, 1, 33, 34},  {0, 2, 20, 21},  {0, 6, 45, 46},  {0, 7, 28, 29},  {0, 8, 41, 42},
    {0, 12, 57, 58}, {0, 13, 53, 54}, {0, 14, 49, 50}, {1, 0, 22, 23},  {1, 1, 43, 44},  {1, 2, 51, 52},
    {1, 6, 35, 36},  {1, 7, 47, 48},  {1, 8, 55, 56},  {1, 12, 39, 40}, {1, 13, 30, 31}, {1, 14, 59, 60},
};

// On failure out becomes 0, since QString::toInt returns 0 for text it cannot read. Blank text
// counts as a failure.
bool toInt(const QString& text, int& out)
{
    bool ok = false;
    out = text.trimmed().toInt(&ok);
    return ok;
}

QByteArray fixed(double v)
{
    // Padding never cuts: 1234.5 becomes 1234.500 behind five spaces, while a number longer than
    // 13 characters widens the row.
    return QByteArray::number(v, 'f', 3).rightJustified(13, ' ');
}

QByteArray field(const QByteArray& v, int width)
{
    return v.rightJustified(width, ' ');
}

double wrapAngle(double a)
{
    // fmod keeps the sign of its first argument, so negative angles need the extra turn: -90 gives
    // 270, and 450 gives 90.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

} // namespace

int NIF2TextCode(int tateyoko, int justification, const QString& fontName)
{
    // Names are compared exactly, including case. With direction 0 and justification 2, WORKING
    // gives 20 and Kanji gives 21; a font in neither group gives 0 before the table is searched.
    const bool a = fontName == u"0" || fontName == u"WORKING" || fontName == u"ENGINEERING";
    const bool b = fontName == u"1" || fontName == QStringLiteral("ＭＳ ゴシック") || fontName == u"Kanji";
    if (!a && !b)
        return 0;
    for (const FontCode& f : kFontCodes)
        if (f.tateyoko == tateyoko && f.justification == justification)
            return a ? f.groupA : f.groupB;
    return 0;
}

Nif2WriteResult FormatNIF2(const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh)
{
    QByteArray bytes;
    Nif2WriteResult result = FormatNIF2(work, keyWidth, cvh, [&bytes](QByteArrayView rows) {
        bytes.append(rows);
        return true;
    });
    // The streaming overload leaves bytes empty, so the gathered rows are put in afterwards. This
    // sink accepts every piece, so the error stays empty.
    result.bytes = std::move(bytes);
    return result;
}

namespace {
const QString kWaitTitle = QStringLiteral("しばらくお待ちください");
const QString kSorting = QStringLiteral("ENTとLIN順にソートしています");
} // namespace

Nif2WriteResult FormatNIF2(const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh,
                           const Nif2Sink& write, TGIS_FileWriteProgress* progress)
{
    Nif2WriteResult result;
    const double x0 = cnv::HeaderNumberByCode(cvh, 100);
    const double y0 = cnv::HeaderNumberByCode(cvh, 101);
    const double scale = cnv::HeaderNumberByCode(cvh, 102);
    const double w = cnv::HeaderNumberByCode(cvh, 103);
    const double h = cnv::HeaderNumberByCode(cvh, 104);
    // Rows gather here and go to write about a megabyte at a time.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    QByteArray out;
    out.reserve(kPiece + 4096);
    // The buffer is emptied even when write refuses it, so those rows cannot be sent again and the
    // caller has to stop. An empty buffer succeeds without calling write.
    const auto flush = [&] {
        if (out.isEmpty())
            return true;
        const bool ok = write(out);
        out.clear();
        return ok;
    };
    const auto line = [&](const QByteArray& l) {
        out += l;
        out += "\r\n";
        // A flush happens only after a complete row, so no row is split between two pieces. A
        // piece may exceed kPiece by part of its last row, which the extra 4096 bytes reserved
        // above leave room for.
        return out.size() < kPiece || flush();
    };
    // At least 1, so that a list of no records or one still gives the progress window a range
    // above zero.
    const int last = std::max(1, int(work.records.size()) - 1);
    if (progress)
        progress->Update(kWaitTitle, kSorting + QStringLiteral("..."), 0, last);
    // The row ends with two opposite corners: an x0 of 100 and a w of 50 give 100.000 and 150.000.
    // Neither header row is counted in result.rows.
    line(field("10", 4) + field(QByteArray::number(keyWidth), 4) + field("0", 6) + field("0", 4) + fixed(x0) +
         fixed(y0) + fixed(x0 + w) + fixed(y0 + h));
    line(field("14", 4) + field("0", 4) + field("0", 6) + field("0", 4) + fixed(scale) + fixed(scale));

    // ENT and LIN of each table row, once.
    struct Codes {
        int ent = 0;
        int lin = 0;
    };
    std::vector<Codes> codes(size_t(work.rows.size()));
    for (qsizetype i = 0; i < work.rows.size(); ++i) {
        Codes c;
        // If either value is not a number, both become 0: ENT 5 with a blank LIN is written as ENT
        // 0, LIN 0. The records are kept and sort among those of ENT 0.
        if (!toInt(work.rows[i].layer(1), c.ent) || !toInt(work.rows[i].layer(2), c.lin))
            c = {};
        codes[size_t(i)] = c;
    }
    const auto codesOf = [&](const cnv::TExportRecord& r) { return codes[size_t(work.shapeOf(r).row)]; };
    std::vector<size_t> order(work.records.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stability matters here: all vertices of a shape share one table row and so compare equal.
    // Another sort could put a later vertex before the first and break the start and continuation
    // order. Indexes are sorted, leaving the work list untouched.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Codes ca = codesOf(work.records[a]), cb = codesOf(work.records[b]);
        if (ca.ent != cb.ent)
            return ca.ent < cb.ent;
        return ca.lin < cb.lin;
    });

    // The window follows the rows in steps of a two-hundredth of the list.
    const size_t step = std::max<size_t>(1, order.size() / 200);
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t index = order[k];
        const cnv::TExportRecord& r = work.records[index];
        if (progress && (k % step == 0 || k + 1 == order.size()))
            progress->Update(work.layerNames.value(work.shapeOf(r).layer), QStringLiteral("NIGMAS NIF2に出力しています..."),
                             int(k), last);
        const Codes c = codesOf(r);
        // Negative ENTs sort to the front and are left out of both the output and the row count.
        if (c.ent < 0)
            continue;
        const cnv::TExportShape& s = work.shapeOf(r);
        int key = 0;
        if (!toInt(s.mslink, key))
            key = 0;
        const bool threeD = work.dimension(r) == 3;
        // One snprintf per row: the writer runs once per vertex of every layer.
        char buf[160];
        int len = 0;
        // Starts the row and sets len, so it must run before coords, which appends at len. Code 1,
        // ENT 5, key 123 in a width of 8 and LIN 2 give fields of 4, 4, 8 and 4 characters.
        const auto head = [&](int code) {
            len = std::snprintf(buf, sizeof buf, "%4d%4d%*d%4d", code, c.ent, keyWidth, key, c.lin);
        };
        const auto coords = [&](std::initializer_list<double> values) {
            for (const double v : values)
                len += std::snprintf(buf + len, sizeof buf - size_t(len), "%13.3f", v);
        };
        QByteArray row;
        if (r.elemType == cnv::ElemSymbol) {
            if (threeD) {
                head(127);
                coords({r.x, r.y, r.z});
            } else {
                // Directed by the row's angle, as texts are.
                double dx = 0, dy = 0;
                StepPointByAngle(dx, dy, r.x, r.y, wrapAngle(s.text.rotation));
                head(27);
                coords({r.x, r.y, dx, dy});
            }
        } else if (r.isLine() || r.isArea()) {
            const bool first = r.vertex == 1;
            // The first vertex starts a figure and later ones continue it: a flat line of three
            // vertices gives codes 1, 2, 2, and one with heights gives 101, 102, 102.
            head(threeD ? (first ? 101 : 102) : (first ? 1 : 2));
            if (threeD)
                coords({r.x, r.y, r.z});
            else
                coords({r.x, r.y});
        } else if (r.elemType == cnv::ElemText) {
            const int code = NIF2TextCode(s.text.tateyoko, s.text.justification, s.text.fontname);
            if (code == 0)
                ++result.unmatchedTexts;
            double angle = wrapAngle(s.text.rotation);
            // For direction flag 1 a quarter turn is taken off, then the angle is wrapped again: a
            // rotation of 30 becomes -60, then 300.
            if (s.text.tateyoko == 1)
                angle = wrapAngle(angle - 90.0);
            double dx = 0, dy = 0;
            StepPointByAngle(dx, dy, r.x, r.y, angle);
            head(code);
            coords({r.x, r.y, dx, dy});
            // The text is joined outside buf, so its length is not bound by the buffer's 160
            // bytes. Only this part needs CP932 encoding, as the rest is ASCII digits, signs and
            // spaces.
            row = QByteArray(buf, len) + ' ' + platform::encodeCp932(s.text.msString);
        } else {
            continue;
        }
        if (row.isEmpty())
            row = QByteArray(buf, len);
        if (!line(row)) {
            result.error = QStringLiteral("NIF2の作成に失敗!");
            return result;
        }
        ++result.rows;
    }
    // Sends the last piece, which is usually smaller than kPiece and would otherwise never reach
    // the sink.
    if (!flush())
        result.error = QStringLiteral("NIF2の作成に失敗!");
    return result;
}

bool ExportNIF2(const QString& path, const cnv::TExportWork& work, int keyWidth, const cnv::TCvhList& cvh,
                Nif2WriteResult* out, TGIS_FileWriteProgress* progress)
{
    Nif2WriteResult local;
    Nif2WriteResult& result = out ? *out : local;
    if (progress)
        progress->Show(kWaitTitle, kSorting);
    // Each return after this point goes through done, so the window closes on failure as well.
    const auto done = [progress](bool ok) {
        if (progress)
            progress->Close();
        return ok;
    };
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // Clears whatever the caller's result held from an earlier call.
        result = {};
        result.error = QStringLiteral("NIF2の作成に失敗!");
        return done(false);
    }
    result = FormatNIF2(
        work, keyWidth, cvh,
        [&file](QByteArrayView rows) { return file.write(rows.data(), rows.size()) == rows.size(); }, progress);
    const bool formatted = result.error.isEmpty();
    // commit is not tried after a formatting error, so a partial file is cancelled instead. The
    // file's own reason, when there is one, follows the general message after a carriage return.
    if (!formatted || !file.commit()) {
        // A write that failed (a full disk) says why; a stop or a refusal does not.
        const QString why = file.writeFailed() ? file.errorString() : QString();
        file.cancelWriting();
        result.error = QStringLiteral("NIF2の作成に失敗!") + (why.isEmpty() ? QString() : u'\r' + why);
        return done(false);
    }
    return done(true);
}

QString Nif2UnmatchedTextMessage(int count)
{
    if (count <= 0)
        return {};
    return QStringLiteral("データの文字コードが検出できませんでした") + QStringLiteral("(%1件)").arg(count);
}

} // namespace nif2
