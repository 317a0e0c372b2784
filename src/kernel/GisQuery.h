#pragma once
// The SQL-where evaluator of layer filters, searches and style sections.
//
// Grammar (keywords case-insensitive):
//   expr    := or
//   or      := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | pred
//   pred    := '(' expr ')' | operand [ cmp operand | [NOT] LIKE string
//              | [NOT] IN '(' literal {',' literal} ')' | IS [NOT] NULL ]
//   cmp     := '=' | '<>' | '<' | '>' | '<=' | '>='
//   operand := field | number | string | NULL | TRUE | FALSE
//   field   := bare name (letters of any script, digits, '_') | "quoted" | [bracketed]
//   string  := 'text' with '' for a quote
// Fields GIS_UID, GIS_SELECTED, GIS_HIDDEN, GIS_LENGTH and GIS_AREA are the
// shape's own. "x = NULL" and "x <> NULL" mean IS NULL and IS NOT NULL.
// LIKE takes % (any run) and _ (one character), ignoring case.
// Comparisons with a null value are unknown (false in the result; NOT of
// unknown stays unknown), as in SQL.
//
// Parse once, evaluate many: Parse() builds the tree, Bind() ties field names
// to a field list, Matches() tests a shape. A parsed query is immutable after
// Bind() and may be evaluated from several threads. Values never become SQL text.

#include "kernel/GisLayerVector.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

#include <QDateTime>

class TGIS_Shape;

class TGIS_Query {
    struct PrivateKey {};

public:
    // Made by Parse() only (the key cannot be named outside).
    explicit TGIS_Query(PrivateKey);
    ~TGIS_Query();

    // Null with a Japanese message in *error for text that is not a query. Empty
    // text (or only blanks) gives a query that matches every shape.
    static std::shared_ptr<TGIS_Query> Parse(const QString& text, QString* error);
    // Parse and bind in one step.
    static std::shared_ptr<TGIS_Query> Prepare(const QString& text, const QList<TGIS_FieldInfo>& fields,
                                               QString* error);

    // Resolves field names (case-insensitive) against the fields; false with a
    // Japanese message when the query names a field that is not there.
    bool Bind(const QList<TGIS_FieldInfo>& fields, QString* error);

    bool IsEmpty() const;
    QString Text() const { return m_text; }
    // Fields the query names (as written), without the shape's own.
    QStringList FieldNames() const;

    // True when the shape satisfies the query. Field values are read by slot.
    bool Matches(const TGIS_Shape& shape) const;

    struct Node;

private:
    QString m_text;
    std::unique_ptr<Node> m_root;
};

// Date and time texts as the layers store and the queries compare them
// ("yyyy/MM/dd", "yyyy-MM-dd", with or without a time, ISO 8601's "T" and
// fractions of a second); a zone at the end ("Z", "+09:00") gives a value in
// that zone, else a clock time of no zone. nullopt for other text.
std::optional<QDateTime> GisParseDateText(const QString& text);
