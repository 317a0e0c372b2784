#pragma once
// Turns what GDAL reports through CPLError into our issues, for the span of a
// scope: while an object of this class lives, GDAL messages raised on this
// thread are collected (not printed) and the previous handler is restored
// when it ends. Scopes nest; each collects what is raised while it is the
// innermost. GDAL's handlers are per thread, so a worker collects its own
// and hands the list to the UI thread.
//
// Also the one place where GDAL's drivers are registered (GisGdalInit).
// GDAL's own types stay out of this header; the handles, with their deleters,
// are in GisGdal_p.h (private to the kernel), which includes this one.

#include "kernel/GisStorage.h"

#include <utility>

// Registers GDAL's drivers once (thread-safe); every GDAL user calls it first.
void GisGdalInit();

class GisGdalErrorScope {
public:
    // Whether the calls made in the scope need GDAL's drivers (registered
    // first then). Coordinate systems and geometries need none, and a read
    // that needs no driver leaves the registration (and the code it pages
    // in) to the first one that does.
    enum class Drivers { Needed, NotNeeded };
    explicit GisGdalErrorScope(Drivers drivers = Drivers::Needed);
    ~GisGdalErrorScope();
    GisGdalErrorScope(const GisGdalErrorScope&) = delete;
    GisGdalErrorScope& operator=(const GisGdalErrorScope&) = delete;

    const TGIS_IssueList& Issues() const { return m_issues; }
    TGIS_IssueList TakeIssues() { return std::exchange(m_issues, {}); }
    bool HasErrors() const { return GisIssueHasError(m_issues); }
    // Count of error-level messages so far (to tell whether a call added one).
    int ErrorCount() const { return m_errors; }
    // The first and the latest error-level message, empty when there is none.
    // Kept apart from the list, which stops growing on a damaged file.
    const QString& FirstError() const { return m_firstError; }
    const QString& LastError() const { return m_lastError; }

    // Called by the handler.
    void Add(TGIS_IssueSeverity severity, int code, const QString& message);

private:
    TGIS_IssueList m_issues;
    int m_errors = 0;
    QString m_firstError;
    QString m_lastError;
};
