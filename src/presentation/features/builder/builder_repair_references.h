#pragma once

#include <QCoro/QCoroTask>

#include <functional>

// The builder page's reference check, as it registers it app-wide for the
// top bar's "Check links"; empty while no builder page has registered one.
using BuilderRepairReferencesAction = std::function<QCoro::Task<>()>;
