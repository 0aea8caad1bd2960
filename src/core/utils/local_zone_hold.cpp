/*
 * Gives the outermost hold of each thread a fresh number and counts the nested ones.
 */
#include "core/utils/local_zone_hold.h"

namespace {

struct LocalZoneHolds {
    int depth = 0;
    quint64 current = 0;
    quint64 made = 0;
};

LocalZoneHolds& localZoneHolds() {
    thread_local LocalZoneHolds holds;
    return holds;
}

}  // namespace

LocalZoneHold::LocalZoneHold() {
    LocalZoneHolds& holds = localZoneHolds();
    // A nested hold only deepens the count, so current() stays the same inside it.
    if (holds.depth++ == 0) holds.current = ++holds.made;
}

LocalZoneHold::~LocalZoneHold() {
    LocalZoneHolds& holds = localZoneHolds();
    if (--holds.depth == 0) holds.current = 0;
}

quint64 LocalZoneHold::current() { return localZoneHolds().current; }
