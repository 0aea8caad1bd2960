/*
 * Runs a real DbGateState against the test cloud server, with its dialogs, clock, folder and
 * preferences supplied by the test. SetUp prepares a database file and its catalogue entry, then
 * makeState wires the parts into a gate and loads its list. A test sets the answers before the
 * call that asks for them, drives the gate, then reads the preferences, the file's app_meta rows
 * or the recorded questions. The preferences, dialogs and session provider outlive a gate, so a
 * second makeState acts like a restart over the same stored data.
 */
#pragma once

#include "application/cloud/pending_cloud_links.h"
#include "application/db/db_gate_cloud.h"
#include "application/db/db_gate_dialogs.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "support/cloud/cloud_publish_fixture.h"
#include "support/wait_guard.h"

#include <QDir>
#include <QTest>

// The dialogs of the gate answered by the test, each question recorded.
class RecordingGateDialogs : public DbGateDialogs {
public:
    std::optional<QString> pickDatabaseFile() override { return std::nullopt; }
    SaveLocation pickExportTarget(const QString&) override { return {}; }
    std::optional<QString> askName(const QString&, bool) override { return renameTo; }
    bool askDeleteLocal(const QString&) override { return false; }
    // Agrees without recording, so a test cannot tell from here whether the final question was
    // asked.
    bool confirmDeleteFinal(const QString&, bool, bool) override { return true; }
    DeleteTarget askDeleteLinked(const QString&) override { return deleteTarget; }
    bool confirmUnlinkCloud(const QString& cloudName, qint64 unsent) override {
        // Kept as name and count: two unsent changes of "shop" read "shop:2".
        unlinkQuestions << QStringLiteral("%1:%2").arg(cloudName).arg(unsent);
        return unlinkAnswer;
    }
    EarlierLinkChoice confirmEarlierCloudLink(const QString& fileName, const QString& cloudName) override {
        earlierLinkQuestions << fileName + QStringLiteral(":") + cloudName;
        return earlierLinkAnswer;
    }
    std::optional<int> chooseUnconfirmedUpload(const QString& fileName, const QStringList& candidates) override {
        unconfirmedQuestions << fileName + QStringLiteral(":") + candidates.join(u',');
        return unconfirmedChoice;
    }
    void showCloudError(const QString& text) override { cloudErrors << text; }
    void showMessage(const QString& text) override { messages << text; }

    std::optional<QString> renameTo;
    DeleteTarget deleteTarget = DeleteTarget::none;
    bool unlinkAnswer = true;
    QStringList unlinkQuestions;
    // The default puts the decision off, so a link in question stays unresolved until a test
    // chooses otherwise.
    EarlierLinkChoice earlierLinkAnswer = EarlierLinkChoice::later;
    QStringList earlierLinkQuestions;
    std::optional<int> unconfirmedChoice;
    QStringList unconfirmedQuestions;
    QStringList cloudErrors;
    QStringList messages;
};

// The gate over the loopback cloud of CloudPublishFixture, with a clock the
// test moves and the dialogs above. dbFile (two unsent changes) is in the
// catalogue as "Mine".
class DbGateCloudFixture : public CloudPublishFixture {
protected:
    void SetUp() override {
        // The base comes first because the lines below write to the dbFile it provides.
        CloudPublishFixture::SetUp();
        QDir().mkpath(path(QStringLiteral("docs/databases")));
        runSql(dbFile, QStringLiteral("INSERT OR REPLACE INTO app_meta VALUES ('schema_version', '1');"));
        LastDbStore(prefs).addDbEntry(DbEntry(QStringLiteral("1"), QStringLiteral("Mine"), dbFile, QStringLiteral("t")));
        makeState();
    }
    void TearDown() override {
        // The gate goes before the session closes and the base is torn down, since it holds
        // pointers to what they own.
        m_state.reset();
        if (auto s = sessions.value()) waitForTask(s->close());
        CloudPublishFixture::TearDown();
    }

    void makeState() {
        DbGateState::Environment env;
        env.prefs = &prefs;
        env.sessions = &sessions;
        env.documentsFolder = [this] { return path(QStringLiteral("docs")); };
        env.location = [] { return QUrl(QStringLiteral("/db")); };
        env.navigate = [](const QString&) {};
        env.dialogs = dialogs;
        env.credentials = &credentials;
        // Reads the member at the time of the call, so moving `now` also affects a gate already
        // made.
        env.clock = [this] { return now; };
        m_state = std::make_unique<DbGateState>(std::move(env));
        // A test that changes uploadLimits after SetUp has to call makeState again to hand the new
        // value over.
        m_state->cloud().setUploadLimits(uploadLimits);
        runToEnd(m_state->loadDbList());
    }

    DbGateState& state() { return *m_state; }
    DbGateCloud& cloud() { return m_state->cloud(); }
    DbEntry entry(int i = 0) { return m_state->entries().at(i); }

    int count(const QString& operation) const { return int(server.requestsTo(operation).size()); }
    // The file's app_meta value, or none.
    std::optional<QString> metaOf(const QString& file, const QString& key) {
        auto db = SqliteDb::openEncrypted(file);
        const SqlRows rows =
            db->connection()->query(QStringLiteral("SELECT value FROM app_meta WHERE key=?"), {SqlValue(key)});
        // The rows are already fetched, so the connection is released before the gate or a later
        // helper opens the file.
        db->dispose();
        if (rows.empty()) return std::nullopt;
        return rows.front().value(QStringLiteral("value")).toText();
    }
    // Writes the link keys into a file as an earlier link left them.
    void linkFile(const QString& file, const QString& name, const QString& uid = QString()) {
        // The name is pasted into quoted SQL text, so it must not contain a single quote.
        runSql(file, QStringLiteral("INSERT OR REPLACE INTO app_meta VALUES ('cloud_db_name', '%1');"
                                    "INSERT OR REPLACE INTO app_meta VALUES ('cloud_last_seq', '7');")
                         .arg(name));
        // Without a uid, one written by an earlier call stays in the file.
        if (!uid.isEmpty())
            runSql(file, QStringLiteral("INSERT OR REPLACE INTO app_meta VALUES ('cloud_instance_uid', '%1');").arg(uid));
    }
    // The file's own identity, as an upload reads it; one is written when
    // the file has none yet.
    QString fileIdentity(const QString& file) {
        // An identity already stored wins over the new one, so repeated calls give the same value;
        // a new one is "id-" and twelve hex digits.
        runSql(file, QStringLiteral("INSERT OR IGNORE INTO app_meta VALUES ('db_id', 'id-' || hex(randomblob(6)));"));
        return metaOf(file, QStringLiteral("db_id")).value_or(QString());
    }
    // An upload's result for `file` whose link has not been written yet.
    CloudSchemaPublishResult pendingOf(const QString& file, const QString& name) {
        CloudSchemaPublishResult pending;
        pending.dbName = name;
        pending.localDbId = fileIdentity(file);
        return pending;
    }
    bool waitIdle(int ms = kWaitGuardMs) {
        // Runs the event loop while it polls, and returns false if the cloud is still busy when
        // the time is up.
        return QTest::qWaitFor([this] { return !cloud().cloudBusy() && !cloud().cloudLinksLoading(); }, ms);
    }

    QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    // The upload's step limits; the publisher's own when none.
    std::optional<CloudHttpLimits> uploadLimits;
    std::shared_ptr<RecordingGateDialogs> dialogs = std::make_shared<RecordingGateDialogs>();
    DbSessionProvider sessions;
    // Declared after the members it points to, so it is destroyed before them.
    std::unique_ptr<DbGateState> m_state;
};
