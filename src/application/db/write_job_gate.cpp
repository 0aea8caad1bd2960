/*
 * Counts overlapping holds and wakes the waiting coroutines when the last one ends.
 */
#include "application/db/write_job_gate.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

WriteJobGate& WriteJobGate::of(QObject& owner) {
    if (auto* gate = owner.findChild<WriteJobGate*>(QString(), Qt::FindDirectChildrenOnly)) return *gate;
    return *new WriteJobGate(&owner);
}

QCoro::Task<> WriteJobGate::whenFree() {
    // The gate can be destroyed during the wait. The loop checks again because a new hold may
    // start before this waiter resumes.
    QPointer<WriteJobGate> self(this);
    while (self && self->isHeld()) co_await qCoro(self.data(), &WriteJobGate::released);
}

WriteJobGate::Hold::Hold(WriteJobGate& gate) : m_gate(&gate) { ++gate.m_holds; }

WriteJobGate::Hold::~Hold() {
    if (!m_gate) return;
    if (--m_gate->m_holds == 0) emit m_gate->released();
}
