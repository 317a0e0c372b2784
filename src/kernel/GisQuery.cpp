/*
 * Turns SQL-like condition text into a tree and tests shapes against it. tokenize() cuts the text
 * into tokens, Parser builds Node objects from them by recursive descent, bindNode() looks up a
 * slot for each stored field, and eval() walks the tree for one shape. Results have three states,
 * and Unknown becomes a plain "no" only in Matches(). Binding has to come before matching, since
 * an unbound field reads as null. The date reader at the top also serves comparisons between a
 * date and a text.
 */
#include "kernel/GisQuery.h"

#include "kernel/GisShape.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <vector>

// Tries a fixed list of layouts after cutting off a zone. The zone is put back on the parsed date
// and time as a label, so the clock reading stays as written and is not converted.
std::optional<QDateTime> GisParseDateText(const QString& text)
{
    QString s = text.trimmed();
    // A zone at the end ("Z", "+09:00", "+0900", "+09"), as GDAL and ISO 8601 write it.
    static const QRegularExpression zoneAtEnd(QStringLiteral("(?<=\\d)(Z|[+-]\\d\\d(?::?\\d\\d)?)$"));
    std::optional<int> offset;
    // The length test keeps a plain date whole: "2024-05-06" has 10 characters and its "-06" would
    // otherwise pass for a zone.
    if (const QRegularExpressionMatch m = zoneAtEnd.match(s); m.hasMatch() && s.size() > 10) {
        const QString z = m.captured(1);
        if (z == u"Z") {
            offset = 0;
        } else {
            // With the colon gone both spellings read alike. "-05:30" becomes "-0530", hours 5 and
            // minutes 30, giving -(18000 + 1800) = -19800 seconds. "+09" has only three
            // characters, so its minutes are 0.
            const QString digits = QString(z).remove(u':');
            const int hours = digits.mid(1, 2).toInt(), minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
            offset = (z.startsWith(u'-') ? -1 : 1) * (hours * 3600 + minutes * 60);
        }
        s.chop(z.size());
    }
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy/MM/dd HH:mm:ss",
                                          "yyyy/MM/dd HH:mm", "yyyy/MM/dd", "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy/MM/dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss.zzz"};
    for (const char* f : formats) {
        // The layout has to cover the whole text, so a date followed by a time is not taken by a
        // date-only layout with the rest dropped.
        QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (!dt.isValid())
            continue;
        if (offset)
            dt = *offset == 0 ? QDateTime(dt.date(), dt.time(), Qt::UTC)
                              : QDateTime(dt.date(), dt.time(), Qt::OffsetFromUTC, *offset);
        return dt;
    }
    return std::nullopt;
}

namespace {

// ---------------------------------------------------------------- values

enum class Tri { False, True, Unknown };

// Unknown stays Unknown, so negating a test on a null value does not turn it into a match.
Tri triNot(Tri t)
{
    return t == Tri::Unknown ? Tri::Unknown : (t == Tri::True ? Tri::False : Tri::True);
}

// A field value or literal reduced to the few kinds that comparisons tell apart. Only the member
// that belongs to kind is meaningful: i serves both Int and Bool (0 or 1). A fresh Value is Null,
// which the parser relies on for the NULL literal.
struct Value {
    enum Kind { Null, Int, Num, Str, Bool, Date } kind = Null;
    qint64 i = 0;
    double d = 0;
    QString s;
    QDateTime t;

    static Value of(const QVariant& v)
    {
        Value r;
        // A null variant still carries a type, so this test has to come before the switch, or a
        // null integer would be read as 0.
        if (v.isNull() || !v.isValid())
            return r;
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::ULongLong:
            r.kind = Int;
            r.i = v.toLongLong();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            r.kind = Num;
            r.d = v.toDouble();
            break;
        case QMetaType::Bool:
            r.kind = Bool;
            r.i = v.toBool() ? 1 : 0;
            break;
        case QMetaType::QDateTime:
            r.kind = Date;
            r.t = v.toDateTime();
            break;
        case QMetaType::QDate:
            r.kind = Date;
            // A date without a time counts as midnight, so it equals a date text that has no time
            // part.
            r.t = QDateTime(v.toDate(), QTime(0, 0));
            break;
        default:
            r.kind = Str;
            r.s = v.toString();
            break;
        }
        return r;
    }
    // Bool counts as a number through i, so TRUE equals 1 in a comparison.
    bool numeric() const { return kind == Int || kind == Num || kind == Bool; }
    double asDouble() const { return kind == Num ? d : double(i); }
};

// Blanks around the number are allowed. Empty text is no number and gives nullopt, not 0.
std::optional<double> textNumber(const QString& s)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok); // QString::toDouble is locale-free ("." only)
    if (!ok)
        return std::nullopt;
    return v;
}

// Uses only "less than", so one template serves integers, doubles and dates.
template <class T>
int cmp3(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Three-way comparison; nullopt when the values cannot be compared.
std::optional<int> compareValues(const Value& a, const Value& b)
{
    if (a.kind == Value::Null || b.kind == Value::Null)
        return std::nullopt;
    if (a.numeric() && b.numeric()) {
        // Integers are compared as integers because a double cannot hold all of them:
        // 9007199254740993 and 9007199254740992 would become equal.
        if (a.kind != Value::Num && b.kind != Value::Num)
            return cmp3(a.i, b.i);
        return cmp3(a.asDouble(), b.asDouble());
    }
    // Two texts compare by character code and with case, even when both look like numbers: "10"
    // comes before "9". Only LIKE ignores case.
    if (a.kind == Value::Str && b.kind == Value::Str) {
        const int c = a.s.compare(b.s);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.kind == Value::Date && b.kind == Value::Date)
        return cmp3(a.t, b.t);
    if (a.kind == Value::Date || b.kind == Value::Date) {
        const Value& d = a.kind == Value::Date ? a : b;
        const Value& o = a.kind == Value::Date ? b : a;
        // A date compares only with a date or with a text that reads as one. A number or Bool
        // beside it gives no result, which eval() turns into Unknown.
        if (o.kind != Value::Str)
            return std::nullopt;
        const auto t = GisParseDateText(o.s);
        if (!t)
            return std::nullopt;
        const int c = cmp3(d.t, *t);
        // c was worked out as date against text. When the date was the right operand the sign is
        // turned, so the result again describes a against b.
        return &d == &a ? c : -c;
    }
    // A number and a text: as numbers when the text is one, else as texts.
    const Value& n = a.numeric() ? a : b;
    const Value& s = a.numeric() ? b : a;
    int c = 0;
    // A Bool accepts the words true and false in any case, then a numeric text such as "1". Other
    // text is not comparable, unlike the fallback to text order used for numbers below.
    if (n.kind == Value::Bool) {
        const QString t = s.s.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            c = cmp3<qint64>(n.i, 1);
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            c = cmp3<qint64>(n.i, 0);
        else if (const auto v = textNumber(t))
            c = cmp3(n.asDouble(), *v);
        else
            return std::nullopt;
    } else if (const auto v = textNumber(s.s)) {
        c = cmp3(n.asDouble(), *v);
    } else {
        // The number is written out and compared as text, so 12 against "abc" compares "12" with
        // "abc" and gives -1. Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
        const QString nt = n.kind == Value::Int ? QString::number(n.i) : QString::number(n.d, 'g', 15);
        c = nt.compare(s.s);
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // As with dates, the sign is turned when the number was the right operand.
    return &n == &a ? c : -c;
}

// The text that LIKE sees for a value that is not a text. The date layout is fixed, so LIKE
// '2024/05/%' finds the dates of that month, and a Bool is matched as "True" or "False".
QString valueText(const Value& v)
{
    switch (v.kind) {
    case Value::Int:
        return QString::number(v.i);
    case Value::Num:
        return QString::number(v.d, 'g', 15);
    case Value::Bool:
        return v.i ? QStringLiteral("True") : QStringLiteral("False");
    case Value::Date:
        return v.t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case Value::Str:
        return v.s;
    default:
        return {};
    }
}

// ---------------------------------------------------------------- LIKE

// % any run, _ one character; case folded. Iterative with one backtrack point,
// so patterns like %a%a%a% stay linear-ish instead of exponential.
bool likeMatch(const QString& text, const QString& pattern)
{
    // Both sides are folded once up front, so the loop can compare characters directly.
    const QString t = text.toCaseFolded();
    const QString p = pattern.toCaseFolded();
    qsizetype ti = 0, pi = 0, star = -1, mark = 0;
    while (ti < t.size()) {
        // A % in the pattern is kept out of the plain character match. Otherwise a % in the text
        // would use it up as an ordinary character and no backtrack point would be set.
        if (pi < p.size() && (p[pi] == u'_' || (p[pi] != u'%' && p[pi] == t[ti]))) {
            ++ti;
            ++pi;
        } else if (pi < p.size() && p[pi] == u'%') {
            // Remembers the % and where its run starts. The run is empty at first and grows only
            // when a later mismatch comes back here.
            star = pi++;
            mark = ti;
        } else if (star >= 0) {
            // Lets the last % take one more character and tries the rest again. For "aab" against
            // "%ab", the first try matches "a" and fails on the second "a"; mark moves to 1 and
            // "ab" then matches.
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be % signs, each matching
    // nothing.
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

// ---------------------------------------------------------------- tokens

enum class Tok { End, Name, QuotedName, Number, String, Op, LParen, RParen, Comma };

// A default Token is the End token. For strings and quoted names, text holds the content without
// delimiters, and pos points at the opening delimiter.
struct Token {
    Tok kind = Tok::End;
    QString text;
    int pos = 0; // 0-based character offset
};

// Characters beyond ASCII may start a name even if they are not letters, so field names in
// Japanese need no quotes.
bool isBareStart(QChar c)
{
    return c.isLetter() || c == u'_' || (c.unicode() > 0x7F && !c.isSpace());
}

// A dot is part of the name, so T1.CODE is one token and is looked up as one field name.
bool isBarePart(QChar c)
{
    return isBareStart(c) || c.isDigit() || c == u'.';
}

// An empty detail means no error; both the tokenizer's caller and Parser::fail() test it that way.
struct ParseError {
    QString detail;
    int pos;
};

// Reads a delimited text from just after its opening delimiter up to `close`;
// a doubled `close` stands for itself when `doubling` is on. False when the
// text ends before the closing delimiter.
bool readDelimited(const QString& s, qsizetype& i, QChar close, bool doubling, QString* out)
{
    // On success i stands just after the closing delimiter, ready for the next token. For the
    // input it''s' with doubling, out becomes it's.
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i] == close) {
            if (doubling && i + 1 < n && s[i + 1] == close) {
                *out += close;
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        *out += s[i++];
    }
    return false;
}

// A successful list ends with an End token, which Parser needs in order to look ahead without
// running off the list. On error the list is empty and *err is filled, so the caller has to check
// err before parsing.
std::vector<Token> tokenize(const QString& s, ParseError* err)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.pos = int(i);
        if (c == u'\'') {
            QString v;
            ++i;
            if (!readDelimited(s, i, u'\'', true, &v)) {
                *err = {QStringLiteral("文字列の終わりの ' がありません"), t.pos};
                return {};
            }
            t.kind = Tok::String;
            t.text = v;
        } else if (c == u'"' || c == u'[') {
            // Only the double quote can be doubled to stand for itself. In brackets the first ]
            // ends the name.
            const QChar close = c == u'"' ? u'"' : u']';
            QString v;
            ++i;
            if (!readDelimited(s, i, close, close == u'"', &v)) {
                *err = {QStringLiteral("フィールド名の終わりの %1 がありません").arg(close), t.pos};
                return {};
            }
            t.kind = Tok::QuotedName;
            t.text = v;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            const qsizetype start = i;
            while (i < n && s[i].isDigit())
                ++i;
            if (i < n && s[i] == u'.') {
                ++i;
                while (i < n && s[i].isDigit())
                    ++i;
            }
            // The exponent is taken only when a digit follows the e and its optional sign. For
            // "1e" the position stays at the e, and the check below then reports a bad number.
            if (i < n && (s[i] == u'e' || s[i] == u'E')) {
                qsizetype j = i + 1;
                if (j < n && (s[j] == u'+' || s[j] == u'-'))
                    ++j;
                if (j < n && s[j].isDigit()) {
                    i = j;
                    while (i < n && s[i].isDigit())
                        ++i;
                }
            }
            // A number running straight into a name, such as 2km, is an error here and is not
            // split into two tokens.
            if (i < n && isBareStart(s[i])) {
                *err = {QStringLiteral("数値が正しくありません"), t.pos};
                return {};
            }
            t.kind = Tok::Number;
            t.text = s.mid(start, i - start);
        } else if (isBareStart(c)) {
            const qsizetype start = i;
            while (i < n && isBarePart(s[i]))
                ++i;
            t.kind = Tok::Name;
            t.text = s.mid(start, i - start);
        } else if (c == u'(' || c == u')' || c == u',') {
            t.kind = c == u'(' ? Tok::LParen : (c == u')' ? Tok::RParen : Tok::Comma);
            t.text = c;
            ++i;
        } else if (c == u'=' || c == u'<' || c == u'>') {
            t.kind = Tok::Op;
            t.text = c;
            ++i;
            // Joins <>, <= and >= into one token. The order matters: "=<" gives two tokens and is
            // refused by the parser.
            if (i < n && ((c == u'<' && (s[i] == u'>' || s[i] == u'=')) || (c == u'>' && s[i] == u'='))) {
                t.text += s[i];
                ++i;
            }
        } else if (c == u'-' || c == u'+') {
            // A sign belongs to the number after it.
            t.kind = Tok::Op;
            t.text = c;
            ++i;
        } else {
            *err = {QStringLiteral("「%1」は使えません").arg(c), t.pos};
            return {};
        }
        out.push_back(t);
    }
    // The End token sits one past the last character, so an error about missing text points just
    // behind what was written.
    Token end;
    end.pos = int(n);
    out.push_back(end);
    return out;
}

// Only bare names count as keywords, so a field called OR can be used as "OR" or [OR].
bool isKeyword(const Token& t, const char* kw)
{
    return t.kind == Tok::Name && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
}

enum class Virtual { None, Uid, Selected, Hidden, Length, Area };

// Applies to quoted names too, so a stored field with one of these names is hidden by the shape's
// own value.
Virtual virtualOf(const QString& name)
{
    static const struct {
        const char* name;
        Virtual v;
    } table[] = {{"GIS_UID", Virtual::Uid},
                 {"GIS_SELECTED", Virtual::Selected},
                 {"GIS_HIDDEN", Virtual::Hidden},
                 {"GIS_LENGTH", Virtual::Length},
                 {"GIS_AREA", Virtual::Area}};
    for (const auto& e : table)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.v;
    return Virtual::None;
}

} // namespace

// ---------------------------------------------------------------- tree

struct TGIS_Query::Node {
    enum Kind { All, Or, And, Not, Compare, Like, In, IsNull } kind = All;
    QString op; // for Compare
    bool negate = false;
    std::vector<std::unique_ptr<Node>> kids;

    // Operands of a predicate: the first is the left side.
    struct Operand {
        bool isField = false;
        QString name;
        Virtual virt = Virtual::None;
        // Position of the stored field, set by bindNode(). A negative slot makes valueOf() return
        // Null.
        int slot = -1;
        Value literal;
    };
    std::vector<Operand> ops;
    QString pattern; // LIKE

    // Set by binding when the node compares a stored field with a number literal.
    bool fastNumeric = false;

    // Turns a three-way result into the answer for op. The last branch stands for >=, so a new
    // operator needs a branch of its own before it.
    Tri decide(int c) const
    {
        bool r = false;
        if (op == u"=")
            r = c == 0;
        else if (op == u"<>")
            r = c != 0;
        else if (op == u"<")
            r = c < 0;
        else if (op == u">")
            r = c > 0;
        else if (op == u"<=")
            r = c <= 0;
        else
            r = c >= 0;
        return r ? Tri::True : Tri::False;
    }

    // Length and area are asked from the shape at each evaluation, and only when the condition
    // names them.
    Value valueOf(const Operand& o, const TGIS_Shape& s) const
    {
        if (!o.isField)
            return o.literal;
        Value v;
        switch (o.virt) {
        case Virtual::Uid:
            v.kind = Value::Int;
            v.i = s.Uid();
            return v;
        case Virtual::Selected:
            v.kind = Value::Bool;
            v.i = s.IsSelected();
            return v;
        case Virtual::Hidden:
            v.kind = Value::Bool;
            v.i = s.IsHidden();
            return v;
        case Virtual::Length:
            v.kind = Value::Num;
            v.d = s.Length();
            return v;
        case Virtual::Area:
            v.kind = Value::Num;
            v.d = s.Area();
            return v;
        case Virtual::None:
            break;
        }
        return o.slot < 0 ? Value() : Value::of(s.GetFieldBySlot(o.slot));
    }

    Tri eval(const TGIS_Shape& s) const
    {
        switch (kind) {
        case All:
            return Tri::True;
        // One True settles the result, so later parts are not evaluated. An Unknown is only
        // remembered, because a later True still wins: with B null, "B = 2 OR A = 1" holds when A
        // is 1.
        case Or: {
            Tri r = Tri::False;
            for (const auto& k : kids) {
                const Tri t = k->eval(s);
                if (t == Tri::True)
                    return Tri::True;
                if (t == Tri::Unknown)
                    r = Tri::Unknown;
            }
            return r;
        }
        // The mirror of Or: one False settles it, even after an Unknown.
        case And: {
            Tri r = Tri::True;
            for (const auto& k : kids) {
                const Tri t = k->eval(s);
                if (t == Tri::False)
                    return Tri::False;
                if (t == Tri::Unknown)
                    r = Tri::Unknown;
            }
            return r;
        }
        case Not:
            return triNot(kids[0]->eval(s));
        case Compare: {
            // The common case "field op number" without building values: the
            // stored number is compared in place.
            if (fastNumeric) {
                const std::optional<QVariant> v = s.PeekFieldBySlot(ops[0].slot);
                if (!v || v->isNull())
                    return Tri::Unknown;
                // The type of the stored value decides, not that of the field. Anything other than
                // a 64-bit integer or a double falls through to the general comparison below.
                const int t = v->typeId();
                if (t == QMetaType::LongLong && ops[1].literal.kind == Value::Int)
                    return decide(cmp3(v->toLongLong(), ops[1].literal.i));
                if (t == QMetaType::LongLong || t == QMetaType::Double)
                    return decide(cmp3(v->toDouble(), ops[1].literal.asDouble()));
            }
            const auto c = compareValues(valueOf(ops[0], s), valueOf(ops[1], s));
            if (!c)
                return Tri::Unknown;
            return decide(*c);
        }
        case Like: {
            const Value v = valueOf(ops[0], s);
            // Null is answered before negate is applied, so a null value satisfies neither LIKE
            // nor NOT LIKE.
            if (v.kind == Value::Null)
                return Tri::Unknown;
            const bool m = likeMatch(valueText(v), pattern);
            return (m != negate) ? Tri::True : Tri::False;
        }
        case In: {
            const Value v = valueOf(ops[0], s);
            Tri r = Tri::False;
            // Items start at 1 because ops[0] is the tested value. An item that cannot be compared
            // leaves Unknown unless a later one matches: 1 IN (NULL, 1) is True, 2 IN (NULL, 1) is
            // Unknown, and so is 2 NOT IN (NULL, 1).
            for (size_t k = 1; k < ops.size(); ++k) {
                const auto c = compareValues(v, ops[k].literal);
                if (!c) {
                    r = Tri::Unknown;
                } else if (*c == 0) {
                    r = Tri::True;
                    break;
                }
            }
            return negate ? triNot(r) : r;
        }
        case IsNull: {
            // The only predicate that gives a definite answer for a null value.
            const bool isNull = valueOf(ops[0], s).kind == Value::Null;
            return (isNull != negate) ? Tri::True : Tri::False;
        }
        }
        return Tri::Unknown;
    }
};

namespace {

using Node = TGIS_Query::Node;

// One method for each level of precedence, from OR down to a single predicate. A method returns
// null after an error has been recorded, and its callers pass the null up without adding anything.
// The token list does not change during the parse, so references from peek() stay valid after
// take().
class Parser {
public:
    Parser(std::vector<Token> toks) : m_t(std::move(toks)) {}

    std::unique_ptr<Node> parse(ParseError* err)
    {
        m_err = err;
        auto n = parseOr();
        if (!n)
            return nullptr;
        // A complete condition may be followed by leftovers, as in "A = 1 B"; these are refused,
        // not ignored.
        if (peek().kind != Tok::End)
            return fail(unexpected(peek()), peek().pos);
        return n;
    }

private:
    // Nesting beyond this is refused rather than risk the stack on hostile text.
    static constexpr int kMaxDepth = 200;

    // Clamped to the last token, so looking or stepping past the end keeps giving End. This needs
    // a list that is not empty.
    const Token& peek(int ahead = 0) const { return m_t[std::min(m_i + size_t(ahead), m_t.size() - 1)]; }
    const Token& take() { return m_t[std::min(m_i++, m_t.size() - 1)]; }

    std::unique_ptr<Node> fail(const QString& detail, int pos)
    {
        // The first error is kept, as it is the one nearest to the cause.
        if (m_err->detail.isEmpty())
            *m_err = {detail, pos};
        return nullptr;
    }

    static QString unexpected(const Token& t)
    {
        if (t.kind == Tok::End)
            return QStringLiteral("式が途中で終わっています");
        return QStringLiteral("「%1」はここには書けません").arg(t.kind == Tok::String ? QLatin1Char('\'') + t.text + QLatin1Char('\'') : t.text);
    }

    std::unique_ptr<Node> parseOr()
    {
        // The outermost expression is level 1 and each open parenthesis or pending NOT adds one,
        // so 199 nested parentheses pass and 200 are refused. The count is not taken back on
        // failure, because the whole parse ends there.
        if (++m_depth > kMaxDepth)
            return fail(QStringLiteral("式の入れ子が深すぎます"), peek().pos);
        auto left = parseAnd();
        if (!left)
            return nullptr;
        if (isKeyword(peek(), "OR")) {
            // A chain such as A OR B OR C becomes one node with three children, so a long list
            // does not deepen the tree that eval() has to descend.
            auto n = std::make_unique<Node>();
            n->kind = Node::Or;
            n->kids.push_back(std::move(left));
            while (isKeyword(peek(), "OR")) {
                take();
                auto r = parseAnd();
                if (!r)
                    return nullptr;
                n->kids.push_back(std::move(r));
            }
            left = std::move(n);
        }
        --m_depth;
        return left;
    }

    // Binds tighter than OR: "A = 1 OR B = 2 AND C = 3" becomes Or(A, And(B, C)).
    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        if (!left)
            return nullptr;
        if (isKeyword(peek(), "AND")) {
            auto n = std::make_unique<Node>();
            n->kind = Node::And;
            n->kids.push_back(std::move(left));
            while (isKeyword(peek(), "AND")) {
                take();
                auto r = parseNot();
                if (!r)
                    return nullptr;
                n->kids.push_back(std::move(r));
            }
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseNot()
    {
        // Covers the NOT in front of a condition; the one in NOT LIKE and NOT IN is read by
        // parsePred(). It calls itself, so NOT NOT x works and has to count toward the depth limit
        // as well.
        if (isKeyword(peek(), "NOT")) {
            if (++m_depth > kMaxDepth)
                return fail(QStringLiteral("式の入れ子が深すぎます"), peek().pos);
            take();
            auto k = parseNot();
            if (!k)
                return nullptr;
            --m_depth;
            auto n = std::make_unique<Node>();
            n->kind = Node::Not;
            n->kids.push_back(std::move(k));
            return n;
        }
        return parsePred();
    }

    // Reads one operand into o, which must be freshly made. With allowField off a name is refused,
    // as in the list of IN.
    bool parseLiteral(Node::Operand& o, bool allowField)
    {
        const Token& t = peek();
        if (t.kind == Tok::Op && (t.text == u"-" || t.text == u"+")) {
            const Token& num = peek(1);
            if (num.kind != Tok::Number) {
                fail(unexpected(t), t.pos);
                return false;
            }
            take();
            take();
            // The sign joins the digits before conversion so that -9223372036854775808 still fits
            // an integer; its digits alone would overflow. A sign before anything but a number, as
            // in -A, was refused above.
            setNumber(o, (t.text == u"-" ? QStringLiteral("-") : QString()) + num.text);
            return true;
        }
        if (t.kind == Tok::Number) {
            take();
            setNumber(o, t.text);
            return true;
        }
        if (t.kind == Tok::String) {
            take();
            o.literal.kind = Value::Str;
            o.literal.s = t.text;
            return true;
        }
        if (isKeyword(t, "NULL")) {
            // Nothing to store: an untouched operand already holds a Null literal.
            take();
            return true;
        }
        if (isKeyword(t, "TRUE") || isKeyword(t, "FALSE")) {
            take();
            o.literal.kind = Value::Bool;
            o.literal.i = isKeyword(t, "TRUE") ? 1 : 0;
            return true;
        }
        // Keeps "A = AND B = 1" from reading AND as a field. A field with such a name has to be
        // quoted or bracketed.
        const bool reserved = isKeyword(t, "AND") || isKeyword(t, "OR") || isKeyword(t, "NOT") ||
                              isKeyword(t, "LIKE") || isKeyword(t, "IN") || isKeyword(t, "IS");
        if (allowField && (t.kind == Tok::QuotedName || (t.kind == Tok::Name && !reserved))) {
            take();
            o.isField = true;
            o.name = t.text;
            o.virt = virtualOf(t.text);
            return true;
        }
        fail(t.kind == Tok::End ? QStringLiteral("値またはフィールド名がありません") : unexpected(t), t.pos);
        return false;
    }

    static void setNumber(Node::Operand& o, const QString& text)
    {
        bool ok = false;
        const qint64 i = text.toLongLong(&ok);
        // Text that is no 64-bit integer becomes a double: 5 is Int, while 5.0, 1e3 and
        // 99999999999999999999 are Num.
        if (ok) {
            o.literal.kind = Value::Int;
            o.literal.i = i;
        } else {
            o.literal.kind = Value::Num;
            o.literal.d = text.toDouble();
        }
    }

    // The operator that keeps the meaning when the two sides trade places; = and <> read the same
    // both ways.
    static QString mirrored(const QString& op)
    {
        if (op == u"<")
            return QStringLiteral(">");
        if (op == u">")
            return QStringLiteral("<");
        if (op == u"<=")
            return QStringLiteral(">=");
        if (op == u">=")
            return QStringLiteral("<=");
        return op;
    }

    static bool isNullLiteral(const Node::Operand& o) { return !o.isField && o.literal.kind == Value::Null; }

    std::unique_ptr<Node> parsePred()
    {
        // Parentheses hold a whole condition, not a value: "(A = 1)" is accepted, "(A) = 1" is
        // not.
        if (peek().kind == Tok::LParen) {
            const int open = peek().pos;
            take();
            auto inner = parseOr();
            if (!inner)
                return nullptr;
            // When the text simply ends, the error points at the unclosed parenthesis; otherwise
            // it points at the token found in place of the closing one.
            if (peek().kind != Tok::RParen)
                return fail(QStringLiteral("( に対応する ) がありません"), peek().kind == Tok::End ? open : peek().pos);
            take();
            return inner;
        }
        Node::Operand left;
        if (!parseLiteral(left, true))
            return nullptr;
        auto n = std::make_unique<Node>();
        const Token& t = peek();
        // Signs share the Op kind with the comparison operators and have to be kept out, or "A -
        // 5" would become a comparison with the operator "-".
        if (t.kind == Tok::Op && t.text != u"-" && t.text != u"+") {
            take();
            Node::Operand right;
            if (!parseLiteral(right, true))
                return nullptr;
            // "x = NULL" can never hold in SQL; callers write it meaning IS NULL.
            if ((t.text == u"=" || t.text == u"<>") && (isNullLiteral(left) || isNullLiteral(right))) {
                n->kind = Node::IsNull;
                n->negate = t.text == u"<>";
                // Keeps the side that is not the NULL literal. Only = and <> are treated so; "A <
                // NULL" stays a comparison and is Unknown for each shape.
                n->ops.push_back(isNullLiteral(left) ? right : left);
                return n;
            }
            n->kind = Node::Compare;
            n->op = t.text;
            // "2 < CODE" is kept as "CODE > 2": the field always comes first.
            if (!left.isField && right.isField) {
                // bindNode() looks for a stored field in ops[0] only, so without the swap "2 <
                // CODE" would miss the fast numeric path.
                std::swap(left, right);
                n->op = mirrored(t.text);
            }
            n->ops.push_back(left);
            n->ops.push_back(right);
            return n;
        }
        bool negate = false;
        // Looks two tokens ahead, so NOT is taken only when LIKE or IN follows. Any other NOT
        // stays in place and is reported at the end.
        if (isKeyword(t, "NOT") && (isKeyword(peek(1), "LIKE") || isKeyword(peek(1), "IN"))) {
            take();
            negate = true;
        }
        if (isKeyword(peek(), "LIKE")) {
            take();
            const Token& p = peek();
            if (p.kind != Tok::String)
                return fail(QStringLiteral("LIKE の後には '文字列' が必要です"), p.pos);
            take();
            n->kind = Node::Like;
            n->negate = negate;
            n->pattern = p.text;
            n->ops.push_back(left);
            return n;
        }
        if (isKeyword(peek(), "IN")) {
            take();
            if (peek().kind != Tok::LParen)
                return fail(QStringLiteral("IN の後には ( が必要です"), peek().pos);
            take();
            n->kind = Node::In;
            n->negate = negate;
            n->ops.push_back(left);
            while (true) {
                Node::Operand item;
                // At least one item is needed: for "IN ()" this meets the closing parenthesis and
                // fails, and likewise after a trailing comma.
                if (!parseLiteral(item, false))
                    return nullptr;
                n->ops.push_back(item);
                if (peek().kind == Tok::Comma) {
                    take();
                    continue;
                }
                if (peek().kind == Tok::RParen) {
                    take();
                    break;
                }
                return fail(QStringLiteral("IN の値の並びが正しくありません"), peek().pos);
            }
            return n;
        }
        if (isKeyword(peek(), "IS")) {
            take();
            bool isNot = false;
            if (isKeyword(peek(), "NOT")) {
                take();
                isNot = true;
            }
            if (!isKeyword(peek(), "NULL"))
                return fail(QStringLiteral("IS の後には NULL または NOT NULL が必要です"), peek().pos);
            take();
            n->kind = Node::IsNull;
            n->negate = isNot;
            n->ops.push_back(left);
            return n;
        }
        // An operand alone is not a condition, so a lone field name ends here with an error.
        return fail(peek().kind == Tok::End ? QStringLiteral("比較演算子がありません") : unexpected(peek()), peek().pos);
    }

    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
    ParseError* m_err = nullptr;
};

// Depth first, each name once in the spelling met first. Names that differ only in case count as
// one.
void collectFields(const Node& n, QStringList& out)
{
    for (const auto& o : n.ops)
        if (o.isField && o.virt == Virtual::None && !out.contains(o.name, Qt::CaseInsensitive))
            out << o.name;
    for (const auto& k : n.kids)
        collectFields(*k, out);
}

// Sets slots and the fast path for the node and everything below it. Both are reset first, so a
// query can be bound again to another field list. It stops at the first unknown name, leaving the
// nodes bound so far with their new slots.
bool bindNode(Node& n, const QList<TGIS_FieldInfo>& fields, QString* error)
{
    n.fastNumeric = false;
    for (auto& o : n.ops) {
        if (!o.isField || o.virt != Virtual::None)
            continue;
        o.slot = -1;
        for (const TGIS_FieldInfo& f : fields) {
            if (f.Name.compare(o.name, Qt::CaseInsensitive) == 0) {
                o.slot = f.Slot;
                // The kind has to be tested before ops[1] is touched, because LIKE and IS NULL
                // nodes have a single operand. A text literal or a second field leaves the general
                // comparison in use.
                if (n.kind == Node::Compare && &o == &n.ops[0] && !n.ops[1].isField &&
                    (f.FieldType == TGIS_FieldType::Number || f.FieldType == TGIS_FieldType::Float) &&
                    (n.ops[1].literal.kind == Value::Int || n.ops[1].literal.kind == Value::Num))
                    n.fastNumeric = true;
                break;
            }
        }
        if (o.slot < 0) {
            if (error)
                *error = QStringLiteral("クエリのフィールド「%1」がレイヤーにありません").arg(o.name);
            return false;
        }
    }
    for (auto& k : n.kids)
        if (!bindNode(*k, fields, error))
            return false;
    return true;
}

} // namespace

// Defined here with the destructor because m_root needs the complete Node type, which the header
// only declares. Parse() fills m_root before handing the query out, and the other methods rely on
// that.
TGIS_Query::TGIS_Query(PrivateKey) {}
TGIS_Query::~TGIS_Query() = default;

std::shared_ptr<TGIS_Query> TGIS_Query::Parse(const QString& text, QString* error)
{
    auto q = std::make_shared<TGIS_Query>(PrivateKey{});
    q->m_text = text;
    if (text.trimmed().isEmpty()) {
        // A default Node is of kind All, which is also what IsEmpty() looks for.
        q->m_root = std::make_unique<Node>();
        return q;
    }
    ParseError err;
    std::vector<Token> toks = tokenize(text, &err);
    // After a tokenizer error the list is empty and Parser must not be run on it.
    if (err.detail.isEmpty()) {
        Parser p(std::move(toks));
        q->m_root = p.parse(&err);
    }
    if (!q->m_root) {
        // Positions count from 0 inside and from 1 in the message. For "A =" the End token is at
        // 3, so character 4 is reported.
        if (error)
            *error = QStringLiteral("クエリに誤りがあります（%1 文字目）：%2").arg(err.pos + 1).arg(err.detail);
        return nullptr;
    }
    return q;
}

std::shared_ptr<TGIS_Query> TGIS_Query::Prepare(const QString& text, const QList<TGIS_FieldInfo>& fields,
                                                QString* error)
{
    auto q = Parse(text, error);
    // When binding fails the parsed query is dropped, so a caller does not receive one that is
    // only partly bound.
    if (q && !q->Bind(fields, error))
        return nullptr;
    return q;
}

bool TGIS_Query::Bind(const QList<TGIS_FieldInfo>& fields, QString* error)
{
    return bindNode(*m_root, fields, error);
}

bool TGIS_Query::IsEmpty() const
{
    return m_root->kind == Node::All;
}

QStringList TGIS_Query::FieldNames() const
{
    QStringList out;
    collectFields(*m_root, out);
    return out;
}

bool TGIS_Query::Matches(const TGIS_Shape& shape) const
{
    // Unknown counts as no match, so a shape whose A is null is left out by both "A = 1" and "NOT
    // A = 1".
    return m_root->eval(shape) == Tri::True;
}
