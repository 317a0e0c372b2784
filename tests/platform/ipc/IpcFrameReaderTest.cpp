/*
 * Feeds byte strings to the frame reader and checks which frames come out and which error it ends
 * on. A table of inputs runs through one helper that cuts the bytes into pieces, drains the reader
 * after each piece and turns the frames into short texts for comparison. Further tests cover the
 * header length limit, a reader that has already failed, the builders against the reader, and
 * random bytes. Each run starts with a fresh reader, because an error is final for the reader that
 * met it.
 */
#include "platform/ipc/IpcFrameReader.h"
#include "platform/ipc/IpcProtocol.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace platform::ipc;

namespace {

// A frame written as text for comparison: "C service|topic", "E text", "A".
QString describe(const IpcFrame& f)
{
    switch (f.kind) {
    case IpcFrame::Kind::Connect:
        return QStringLiteral("C %1|%2").arg(f.service, f.topic);
    case IpcFrame::Kind::Execute:
        return QStringLiteral("E ") + f.text;
    case IpcFrame::Kind::Activate:
        return QStringLiteral("A");
    case IpcFrame::Kind::Result:
        return QStringLiteral("R");
    }
    // Reached only when the kind is none of the enumerators above; the empty text then matches no
    // expected frame.
    return {};
}

struct ReadOutcome {
    QStringList frames;
    // Stays None for input that merely stops part way, since an unfinished frame is a wait and not
    // an error.
    IpcFrameError error = IpcFrameError::None;
};

// An empty result from next() means either that more bytes are needed or that the reader failed,
// so the error is asked for once, after the last piece.
ReadOutcome readAll(const QByteArray& bytes, qsizetype chunk)
{
    IpcFrameReader reader;
    ReadOutcome out;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        // The last piece may be shorter: 10 bytes with a chunk of 7 go in as 7 and then 3.
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(chunk, bytes.size() - at)));
        while (std::optional<IpcFrame> f = reader.next())
            out.frames << describe(*f);
    }
    // With no bytes the loop above never runs, so next() is called here on a reader that was fed
    // nothing.
    if (bytes.isEmpty()) {
        while (std::optional<IpcFrame> f = reader.next())
            out.frames << describe(*f);
    }
    out.error = reader.error();
    return out;
}

struct Case {
    const char* name;
    QByteArray input;
    QStringList frames;
    IpcFrameError error;
};

} // namespace

TEST(IpcFrameReader, FramesAndErrorsWholeAndByteByByte)
{
    // The largest payload case below spells its count out as 1048576, so that text and this
    // constant must change together.
    const QByteArray big(kMaxPayloadBytes, 'x');
    // EXECUTE counts bytes, not characters: 日本語 is 9, and the BOM case counts 3 for the BOM plus 1
    // for the A. That literal is split because "\xBFA" would read the A as another hex digit. The
    // NUL case passes its length, 10, since the text would otherwise end at the NUL.
    const Case cases[] = {
        {"empty input", "", {}, IpcFrameError::None},
        {"handshake and execute", "CONNECT brevant DdeBrevant\nEXECUTE 12\nZOOM_MAIN_IN",
         {"C brevant|DdeBrevant", "E ZOOM_MAIN_IN"}, IpcFrameError::None},
        {"CR LF header, payload with line breaks kept",
         "CONNECT a b\r\nEXECUTE 6\r\nA\r\nB\nC", {"C a|b", "E A\r\nB\nC"}, IpcFrameError::None},
        {"UTF-8 payload", QByteArray("EXECUTE 9\n") + QStringLiteral("日本語").toUtf8(), {"E 日本語"}, IpcFrameError::None},
        {"leading BOM dropped", "EXECUTE 4\n\xEF\xBB\xBF" "A", {"E A"}, IpcFrameError::None},
        {"empty payload then activate", "EXECUTE 0\nACTIVATE\n", {"E ", "A"}, IpcFrameError::None},
        {"execute then its result", "EXECUTE 1\nARESULT\r\n", {"E A", "R"}, IpcFrameError::None},
        {"result with argument", "RESULT 1\n", {}, IpcFrameError::BadArguments},
        {"escaped fields", "CONNECT my%20app%25 t%E6%97%A5\n", {"C my app%|t日"}, IpcFrameError::None},
        {"largest payload", QByteArray("EXECUTE 1048576\n") + big, {"E " + QString::fromLatin1(big)}, IpcFrameError::None},
        {"incomplete header waits", "CONNECT a", {}, IpcFrameError::None},
        {"incomplete payload waits", "EXECUTE 5\nab", {}, IpcFrameError::None},
        {"frames before an error are kept", "ACTIVATE\nHELLO\nACTIVATE\n", {"A"}, IpcFrameError::UnknownCommand},
        {"lower-case word", "activate\n", {}, IpcFrameError::UnknownCommand},
        {"empty line", "\n", {}, IpcFrameError::Malformed},
        {"control byte", "ACTI\tVATE\n", {}, IpcFrameError::Malformed},
        {"non-ASCII header", "CONNECT \xe6\x97\xa5 t\n", {}, IpcFrameError::Malformed},
        {"NUL in header", QByteArray("ACTIVATE\0\n", 10), {}, IpcFrameError::Malformed},
        {"connect with one field", "CONNECT brevant\n", {}, IpcFrameError::BadArguments},
        {"connect with double blank", "CONNECT a  b\n", {}, IpcFrameError::BadArguments},
        {"broken escape", "CONNECT a%2 b\n", {}, IpcFrameError::BadArguments},
        {"escape to invalid UTF-8", "CONNECT a%FF b\n", {}, IpcFrameError::BadArguments},
        {"activate with argument", "ACTIVATE now\n", {}, IpcFrameError::BadArguments},
        {"execute without count", "EXECUTE\n", {}, IpcFrameError::BadArguments},
        {"negative count", "EXECUTE -1\n", {}, IpcFrameError::BadLength},
        {"hex count", "EXECUTE 0x10\n", {}, IpcFrameError::BadLength},
        {"one byte over the limit", "EXECUTE 1048577\n", {}, IpcFrameError::TooLarge},
        {"absurd count", "EXECUTE 99999999999999999999999\n", {}, IpcFrameError::TooLarge},
        {"payload not UTF-8", "EXECUTE 2\n\xff\xfe", {}, IpcFrameError::BadEncoding},
        {"header without LF", QByteArray(kMaxLineBytes, 'A'), {}, IpcFrameError::LineTooLong},
    };
    for (const Case& c : cases) {
        // The first size hands over the whole input at once; 1 and 7 cut it inside words, counts
        // and multi-byte characters.
        for (const qsizetype chunk : {qsizetype(1 << 30), qsizetype(1), qsizetype(7)}) {
            if (chunk < c.input.size() && c.input.size() > 4096)
                continue; // the big payload in small pieces adds nothing but time
            const ReadOutcome got = readAll(c.input, chunk);
            EXPECT_EQ(got.frames, c.frames) << c.name << " (chunk " << chunk << ")";
            EXPECT_EQ(got.error, c.error) << c.name << " (chunk " << chunk << ")";
        }
    }
}

TEST(IpcFrameReader, LongestHeaderLineIsAcceptedOneMoreIsNot)
{
    // kMaxLineBytes counts the LF.
    const QByteArray service(kMaxLineBytes - int(sizeof("CONNECT  t\n") - 1), 's');
    // The fixed text takes 11 bytes, so the service name fills the line to exactly kMaxLineBytes;
    // the extra "s" below goes one over.
    EXPECT_EQ(readAll("CONNECT " + service + " t\n", 1 << 30).error, IpcFrameError::None);
    EXPECT_EQ(readAll("CONNECT " + service + "s t\n", 1 << 30).error, IpcFrameError::LineTooLong);
}

TEST(IpcFrameReader, FailedReaderStaysFailedAndFreesItsBuffer)
{
    IpcFrameReader reader;
    // The valid ACTIVATE sits behind the bad line in the same feed and must not come out either.
    reader.feed("BOGUS\nACTIVATE\n");
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    reader.feed("ACTIVATE\n");
    EXPECT_FALSE(reader.next());
    // Zero covers both the rest of the first feed and the bytes fed after the failure.
    EXPECT_EQ(reader.bufferedBytes(), 0);
    EXPECT_STREQ(nakReason(reader.error()), "unknown-command");
}

TEST(IpcFrameReader, FieldEncodingRoundTripsAndBuildersMatchTheReader)
{
    for (const QString& s : {QStringLiteral("brevant"), QStringLiteral("DdeBrevant"), QStringLiteral("a b%c\td"),
                             QStringLiteral("地図 ソフト"), QStringLiteral("%%%")}) {
        const QByteArray encoded = encodeField(s);
        // A blank separates the fields and LF ends the header, so neither may appear unescaped.
        // Bytes from 0x80 up fail as well, whether char is signed or not.
        for (const char ch : encoded)
            EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << encoded.constData();
        EXPECT_EQ(decodeField(encoded), s);
    }
    EXPECT_EQ(encodeField(QStringLiteral("brevant")), "brevant");

    const QString text = QStringLiteral("DIALOGMSG@日本語\r\nREFRESH_MAIN");
    IpcFrameReader reader;
    // All three frames arrive in one feed, so the byte count of the middle one must be exact for
    // ACTIVATE to be found after it.
    reader.feed(connectFrame(QStringLiteral("地図 app"), QStringLiteral("DdeBrevant")) + *executeFrame(text) + activateFrame());
    QStringList frames;
    while (std::optional<IpcFrame> f = reader.next())
        frames << describe(*f);
    EXPECT_EQ(frames, QStringList({"C 地図 app|DdeBrevant", "E " + text, "A"}));
    EXPECT_FALSE(reader.failed());
    // The limit applies to the encoded size: 1048576 / 3 + 1 is 349526 characters, which make
    // 1048578 bytes, two over.
    EXPECT_FALSE(executeFrame(QString(kMaxPayloadBytes / 3 + 1, QChar(0x65E5)))); // 3 bytes each in UTF-8
}

// Garbage never crashes the reader and never yields an over-long payload; the
// fuzz target does the same at scale (and ctest's time limit catches a hang).
TEST(IpcFrameReader, RandomBytesAreRejectedOrParsed)
{
    // The fixed seed gives the same bytes on each run, so a failing round can be repeated.
    QRandomGenerator random(20240611);
    const QByteArray prefixes[] = {"", "CONNECT a b\n", "EXECUTE 40\n", "EXECUTE 3\n"};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = prefixes[round % 4];
        const int length = int(random.bounded(200));
        for (int i = 0; i < length; ++i) {
            // Mostly protocol-looking bytes, so that parsing gets deep.
            static const char alphabet[] = "CONNECT EXECUTE ACTIVATE 0123456789%\n\r\xff";
            // About one byte in four can have any value. The size less one keeps the closing NUL
            // of the alphabet from being picked.
            bytes.append(random.bounded(4) == 0 ? char(random.bounded(256))
                                                : alphabet[random.bounded(int(sizeof(alphabet) - 1))]);
        }
        IpcFrameReader reader;
        reader.feed(bytes);
        while (std::optional<IpcFrame> f = reader.next())
            ASSERT_LE(f->text.size(), kMaxPayloadBytes);
        ASSERT_LE(reader.bufferedBytes(), bytes.size());
    }
}
