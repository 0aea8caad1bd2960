#pragma once

#include <functional>

class DbExecutor;

// Runs `body` as one unit of work on the executor's connection: everything it
// writes is kept, or, when it throws, undone as a whole before the error is
// raised again. Works both outside a transaction (it then commits) and inside
// a caller's transaction (as a savepoint that the caller's commit or rollback
// settles), so services can nest it freely. Outside a transaction on a
// connection that can write it begins with BEGIN IMMEDIATE, so that it waits
// for a writer of another connection instead of failing part-way.
void withTransaction(DbExecutor& db, const std::function<void()>& body);
