#pragma once

#include "bench_support.h"

#include "data/db/sqlite3_executor.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QString>

#include <memory>

class SqliteDb;

namespace bench {

// An encrypted database with 1M bookings whose starts are spread evenly over
// ten years from 2020 (lasting 30 to 150 minutes, in the stored date-time
// form), 20k clients over 50 regions, and one stored calendar view over the
// bookings in week mode, its card showing a lookup and a dotted path. The
// window's indexes are in place. Built once per run and shared.
struct CalendarFixture {
    static constexpr int kRows = 1'000'000;
    static constexpr int kDays = 3652;

    ScratchDir dir;
    QString path;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MetaRegistry meta;
    // The stored view, as the store lists it.
    CalendarViewMeta view;

    static CalendarFixture& get();

private:
    CalendarFixture();
};

}  // namespace bench
