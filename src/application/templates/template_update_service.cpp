#include "application/templates/template_update_service.h"

#include "application/db/db_session.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_version_payload.h"
#include "core/errors/app_exception.h"

#include <chrono>

TemplateUpdateService::TemplateUpdateService(Clock clock) : m_clock(std::move(clock)) {}

qint64 TemplateUpdateService::_nowMicros() const {
    if (m_clock) return m_clock();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

TemplateUpdatePreview TemplateUpdateService::preview(const TemplateUpdateMessages&, TemplateUpdateMode,
                                                     const TemplateVersionPayload&, const DbSession&) const {
    throw AppException(QStringLiteral("Template update preview is not available yet"));
}

TemplateUpdateResult TemplateUpdateService::apply(const TemplateUpdateMessages&, TemplateUpdateMode,
                                                  const TemplateVersionPayload&, const DbSession&) const {
    throw AppException(QStringLiteral("Template update is not available yet"));
}
