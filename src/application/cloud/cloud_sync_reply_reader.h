#pragma once

#include "core/errors/app_exception.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QUrl>

#include <optional>

class CloudSyncService;

// A sync reply past what this device takes: the whole past the account's
// bound, or one value past the bound of a value. Its text says so and what
// to do; it is no network failure.
class CloudSyncReplyTooLarge : public AppException {
    Q_DECLARE_TR_FUNCTIONS(CloudSyncReplyTooLarge)
public:
    enum class Kind { whole, value };
    CloudSyncReplyTooLarge(Kind kind, qint64 cap);
    Kind kind() const { return m_kind; }
    qint64 cap() const { return m_cap; }
    // The text in the current language.
    static QString text(Kind kind, qint64 cap);

private:
    Kind m_kind;
    qint64 m_cap;
};

// Takes the reply of a `cloud/sync` request piece by piece as it arrives,
// bounded like a dump: the whole by the account's storage (the cap a dump of
// the account has), each value (a string, a change's column value among
// them) by kMaxValueBytes. Past either bound the transfer is stopped and
// the reading fails with CloudSyncReplyTooLarge. Lives on one thread.
class CloudSyncReplyReader {
public:
    // The largest single value taken, as a dump takes a nested row value.
    static constexpr qint64 kMaxValueBytes = 16 * 1024 * 1024;

    explicit CloudSyncReplyReader(qint64 totalCap, qint64 valueCap = kMaxValueBytes);

    // Takes the next piece; false once a bound is passed (nothing more is
    // taken from then on).
    bool feed(const QByteArray& piece);
    bool tooLarge() const { return m_tooLarge.has_value(); }
    // The reply map of what was taken (cloudReplyMap), or the failure of a
    // passed bound.
    nlohmann::ordered_json finish(int httpStatus) const;

    // POSTs `body` to `url` as one of `service`'s own sync requests (its
    // limits, its cancel groups) and reads the answer through a reader of
    // `totalCap`. None only for a disposed service.
    static QCoro::Task<std::optional<nlohmann::ordered_json>> post(CloudSyncService& service, QUrl url,
                                                                   QList<QPair<QByteArray, QByteArray>> headers,
                                                                   nlohmann::ordered_json body, qint64 totalCap);

private:
    void scan(const QByteArray& piece);

    qint64 m_totalCap;
    qint64 m_valueCap;
    QByteArray m_body;
    std::optional<CloudSyncReplyTooLarge::Kind> m_tooLarge;
    // The scan's place: inside a string, after a backslash, and the bytes
    // of the string so far.
    bool m_inString = false;
    bool m_escaped = false;
    qint64 m_stringBytes = 0;
};
