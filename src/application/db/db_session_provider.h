#pragma once

#include "application/db/db_session.h"
#include "core/state/observable.h"

#include <memory>

// The open database published to the whole application, or none (at start).
// Writers replace the whole value; readers are told of every replacement.
class DbSessionProvider : public Observable<std::shared_ptr<const DbSession>> {
public:
    explicit DbSessionProvider(QObject* parent = nullptr) : Observable(nullptr, parent) {}
};
