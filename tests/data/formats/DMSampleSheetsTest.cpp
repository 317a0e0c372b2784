// The DM sample sheets of the fixtures (tests/fixtures/formats), read and
// written back with no edit through the shipped conversion table, the sheet's
// own header as the template and a conversion header holding the sheet's
// values: the file comes back record for record, byte for byte but for the
// blanks that pad a record (the format leaves them free).
#include "ExportTestSupport.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMFormat.h"
#include "data/formats/DMParser.h"
#include "data/formats/DMReader.h"
#include "data/formats/DMWriter.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace dm;

namespace {

QByteArray fixture(const char* name)
{
    QFile f(testsupport::fixturePath(QStringLiteral("formats/") + QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of a file, each without the blanks that pad it.
QList<QByteArray> records(const QByteArray& bytes)
{
    QList<QByteArray> out;
    for (QByteArray l : bytes.split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        while (l.endsWith(' '))
            l.chop(1);
        out.append(l);
    }
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QByteArray field(const QByteArray& line, int first, int last)
{
    return line.mid(first - 1, last - first + 1).trimmed();
}

// The "M " record and the four lines after it: the template a user makes of a sheet.
QByteArray headerOf(const QByteArray& bytes)
{
    const qsizetype m = bytes.indexOf("M ");
    qsizetype end = m;
    for (int i = 0; i < 5 && end >= 0; ++i)
        end = bytes.indexOf('\n', end) + 1;
    return bytes.mid(m, end - m);
}

// A conversion header with the sheet's own values, as a user writes it for the sheet.
cnv::TCvhList cvhOf(const QByteArray& bytes)
{
    const DMSheetHeader h = ParseDMHeader(bytes);
    const QList<QByteArray> lines = headerOf(bytes).split('\n');
    const auto number = [&](int first, int last) { return field(lines[1], first, last).toDouble(); };
    const auto n = [](double v) { return QString::number(v, 'f', 3); };
    return {{"100", n(h.originX()), ""},
            {"101", n(h.originY()), ""},
            {"102", QString::fromLatin1(field(lines[0], 31, 35)), ""},
            {"103", n(number(22, 28) - number(8, 14)), ""},
            {"104", n(number(15, 21) - number(1, 7)), ""},
            {"105", "0", ""},
            {"106", QString::fromLatin1(field(lines[3], 1, 4)), ""},
            {"107", QString::fromLatin1(field(lines[3], 5, 8)), ""}};
}

void expectComesBack(const char* name, DMReadMode mode)
{
    SCOPED_TRACE(std::string(name) + (mode == DMReadMode::PerCode ? " per code" : " by kind"));
    const QByteArray sheet = fixture(name);
    ASSERT_FALSE(sheet.isEmpty());
    exporttest::DMSink sink;
    DMImportOptions options;
    options.mode = mode;
    const DMImportResult read = ImportDMBytes(sink, QStringLiteral("/data/") + QString::fromLatin1(name), sheet, options);
    ASSERT_EQ(read.problem, DMFileProblem::None);
    ASSERT_TRUE(read.skipped.empty()) << read.skipped[0].reason.toStdString();

    cnv::TExportWork work;
    ASSERT_GT(cnv::LoadConvertTable(work.rows, testsupport::fixturePath(QStringLiteral("../../resources/dm/dm_layers.csv"))), 0);
    for (auto& l : sink.layers)
        ASSERT_TRUE(cnv::ExportByConvertTable(work, *l, l->Name(), QString()));
    ASSERT_TRUE(work.layersWithoutRow.isEmpty()) << work.layersWithoutRow.join(' ').toStdString();
    // A sheet of raw JIS pairs is the old layout, one of Shift-JIS the extended one.
    const bool extended = DetectDMEncoding(sheet) != DMEncoding::Jis7;
    const DMWriteResult back = FormatDM(work, headerOf(sheet), extended, cvhOf(sheet));
    ASSERT_TRUE(back.error.isEmpty()) << back.error.toStdString();
    EXPECT_TRUE(back.problems.isEmpty()) << back.problems.join('\n').toStdString();

    const QList<QByteArray> want = records(sheet);
    const QList<QByteArray> got = records(back.bytes);
    for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i)
        EXPECT_EQ(got[i].toStdString(), want[i].toStdString())
            << "record " << i + 1 << ": " << platform::decodeCp932(want[i]).toStdString();
    EXPECT_EQ(got.size(), want.size());
}

} // namespace

TEST(DMSampleSheets, ComeBackRecordForRecordInBothReadModes)
{
    for (const char* name : {"sheet.dm", "sheet_extended.dm", "sheet_old.dm"})
        for (const DMReadMode mode : {DMReadMode::PerCode, DMReadMode::ByKind})
            expectComesBack(name, mode);
}
