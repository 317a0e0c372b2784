#pragma once
// Parsing of one macro command line, without any side effect (so that it can be
// fuzzed and tested on its own).

#include <QString>
#include <QStringList>

struct TMacroLine {
    // The line after CR LF removal, as written.
    QString whole;
    // f[0] is the command word (field 1, upper-cased), f[1]..f[10] fields 2..11 as
    // written; always 11 entries, a missing field is empty.
    QStringList fields;

    // Field n, 1-based as the command table counts them (1 = the word).
    const QString& f(int n) const;
    // Field n equals a key word ("ON", "REFRESH", "SKIPSAME"...) without regard
    // to case: command files written for the upper-casing interpreter keep working.
    bool is(int n, const char* word) const { return f(n).compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0; }
    // True when the line is "REFRESH" in field n.
    bool refresh(int n) const { return is(n, "REFRESH"); }
    // The whole line is the word (the words that take no arguments).
    bool wholeIs(const char* word) const { return whole.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0; }
};

// Removes every "\r\n" pair (a lone CR or LF stays) and splits the line at "@"
// into the command word (upper-cased) and fields 2..11 (kept as written: file
// names, layer names, queries and messages reach their targets unchanged);
// anything after field 11 is dropped.
TMacroLine ParseMacroLine(const QString& text);

// "a:b" -> a / b; -1 for a missing or non-numeric part, or b = 0.
double ParseScaleRatio(const QString& text);

// Four numbers "xmin,ymin,xmax,ymax"; false when one is not a number.
bool ParseExtentText(const QString& text, double& xmin, double& ymin, double& xmax, double& ymax);

// "FIELD=value": the name before the first "=", the value up to the second "=".
void SplitFieldAssignment(const QString& text, QString& name, QString& value);

// A coordinate of the "XY" word: ";", ":" and blanks count as "," and a run of
// separators counts as one. False (and both 0.01) when x or y is not a number.
bool ParseMarkingXY(const QString& text, double& x, double& y);

// "r:g:b" with each part an integer 0..255; false otherwise.
bool ParseRgbText(const QString& text, int& r, int& g, int& b);

// An integer field as the commands read it ("12", "-3"); false otherwise.
bool ParseMacroInt(const QString& text, int& value);
