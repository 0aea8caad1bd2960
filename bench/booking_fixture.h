#pragma once

#include "bench_support.h"
#include "domain/meta/meta_registry.h"

#include <memory>

class Sqlite3Executor;
class SqliteDb;

namespace bench {

// An encrypted file with `bookings` bookings spread evenly over 100 rooms of
// capacity 2, each an hour long two hours after the previous one of its
// room; about one in ten moved to overlap the previous one, and one in a
// hundred of those booked twice, so that three meet where the room holds
// two: about a hundred violations per rule in 100k bookings. Two enabled rules: one with an end
// field, one with a duration and a usage quantity; their booking indexes
// are ensured. `registry` holds the two tables with their keys only.
struct BookingFixture {
    explicit BookingFixture(int bookings);
    ~BookingFixture();

    // Stores the two tables in the metadata tables as the builder would,
    // with typed fields, for screens that load the registry themselves.
    void storeMeta();

    static constexpr int kResources = 100;

    ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MetaRegistry registry;
};

}  // namespace bench
