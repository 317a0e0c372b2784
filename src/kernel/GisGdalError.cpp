#include "kernel/GisGdalError.h"

#include "kernel/GisGdal_p.h"

#include <mutex>

namespace {

// A damaged file can raise one warning per feature; past this many only the count grows.
constexpr int kMaxIssues = 200;

void CPL_STDCALL collect(CPLErr cls, CPLErrorNum code, const char* message)
{
    auto* scope = static_cast<GisGdalErrorScope*>(CPLGetErrorHandlerUserData());
    if (!scope || cls == CE_None || cls == CE_Debug)
        return;
    const TGIS_IssueSeverity severity = cls == CE_Warning ? TGIS_IssueSeverity::Warning : TGIS_IssueSeverity::Error;
    scope->Add(severity, int(code), QString::fromUtf8(message ? message : ""));
}

} // namespace

void GisGdalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

GisGdalErrorScope::GisGdalErrorScope(Drivers drivers)
{
    if (drivers == Drivers::Needed)
        GisGdalInit();
    CPLPushErrorHandlerEx(collect, this);
    // Earlier state must not be taken for an error of this scope's calls.
    CPLErrorReset();
}

GisGdalErrorScope::~GisGdalErrorScope()
{
    CPLPopErrorHandler();
}

void GisGdalErrorScope::Add(TGIS_IssueSeverity severity, int code, const QString& message)
{
    if (severity == TGIS_IssueSeverity::Error) {
        if (m_errors++ == 0)
            m_firstError = message;
        m_lastError = message;
    }
    if (m_issues.size() < kMaxIssues) {
        m_issues.append({severity, message, code});
    } else if (m_issues.size() == kMaxIssues) {
        m_issues.append({TGIS_IssueSeverity::Warning, QStringLiteral("以降のメッセージは省略しました"), 0});
    }
}
