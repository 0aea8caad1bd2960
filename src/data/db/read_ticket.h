#pragma once

#include "core/errors/app_exception.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

// A read given up because a later one of its sequence was asked for.
class ReadSuperseded : public StateError {
public:
    ReadSuperseded() : StateError(QStringLiteral("The read was superseded by a later one.")) {}
};

// A place in a sequence of reads of which only the newest counts (a grid's
// row loads). Generation 0 stands outside every sequence and is never
// superseded.
struct ReadTicket {
    std::shared_ptr<const std::atomic<quint64>> latest;
    quint64 generation = 0;

    bool isCurrent() const { return !latest || generation == latest->load(); }
};

// Hands out the tickets of one sequence: each new ticket supersedes the
// earlier ones.
class ReadSequence {
public:
    ReadTicket next() { return ReadTicket{m_latest, ++*m_latest}; }

private:
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
};
