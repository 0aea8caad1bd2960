#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

// Keeps the other writes of an owner (the entity browser controller) out of
// a long write job's transaction. The job holds the gate while its
// transaction is open on the main connection and it yields to the event loop
// between chunks; a write that ran meanwhile would join that transaction and
// be undone with it on Cancel. Writers await whenFree() first.
//
// The gate is a child of its owner, made on first use. UI thread only.
class WriteJobGate : public QObject {
    Q_OBJECT
public:
    static WriteJobGate& of(QObject& owner);

    bool isHeld() const { return m_holds > 0; }
    // Completes at once while nobody holds the gate, else once the last
    // holder lets go (or the owner goes).
    QCoro::Task<> whenFree();

    // Held from construction until destruction.
    class Hold {
    public:
        explicit Hold(WriteJobGate& gate);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QPointer<WriteJobGate> m_gate;
    };

signals:
    void released();

private:
    explicit WriteJobGate(QObject* owner) : QObject(owner) {}

    int m_holds = 0;
};
