/*
 * Prepares what a publish to the cloud needs and runs it to its end against a fake server in place
 * of a real one. SetUp creates the account and the cloud database, then stores the connection
 * settings, which take their address from the server, and last makes the encrypted local file. A
 * test calls publish and then examines its outcome together with the requests the server recorded.
 */
#pragma once

#include "application/cloud/cloud_device_identity.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "application/cloud/memory_credential_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "support/cloud/fake_cloud_server.h"
#include "support/coro_wait.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

// A loopback cloud with the account ann@example.org (password "secret") and
// its empty cloud database "shop"; the preferences and credentials point at
// it; a database file with an "orders" entity of three rows and a change
// log of two entries.
class CloudPublishFixture : public TempDirTest {
protected:
    // The table has three orders but the log names only o1 and o2, both unsent by default, so a
    // count of 3 or 2 tells rows from log entries.
    static constexpr const char* kPublishDbSql =
        "CREATE TABLE meta_entity (entity_key TEXT PRIMARY KEY, table_name TEXT, template_seed_data INTEGER);"
        "CREATE TABLE meta_field (entity_key TEXT, name TEXT);"
        "INSERT INTO meta_entity VALUES ('orders', 'orders', 0);"
        "INSERT INTO meta_field VALUES ('orders', 'id'), ('orders', 'title');"
        "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO app_meta VALUES ('db_title', 'Mine'), ('template_uid', 'tpl-1');"
        "CREATE TABLE orders (id TEXT PRIMARY KEY, title TEXT);"
        "INSERT INTO orders VALUES ('o1', 'One'), ('o2', 'Two'), ('o3', 'Three');"
        "CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT, record_id TEXT,"
        " sent INTEGER DEFAULT 0);"
        "INSERT INTO sync_log (table_name, record_id) VALUES ('orders', 'o1'), ('orders', 'o2');";

    void SetUp() override {
        TempDirTest::SetUp();
        server.addAccount(QStringLiteral("ann@example.org"), QStringLiteral("secret"));
        server.createDatabase(QStringLiteral("ann@example.org"), QStringLiteral("shop"), QStringLiteral("Shop"));
        configure();
        dbFile = makeDb(QStringLiteral("local.bq"), QString::fromUtf8(kPublishDbSql));
    }

    // The whole connection configuration, as the settings dialog stores it.
    void configure() {
        // The extra slash here and the spaces around the email below differ from the plain forms
        // the server was set up with, so a publish also exercises how stored values are read.
        prefs.setString(QStringLiteral("cloud_api_url"), server.apiBase() + QStringLiteral("/"));
        prefs.setString(QStringLiteral("cloud_email"), QStringLiteral(" ann@example.org "));
        setCredential(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey));
        setCredential(CredentialStore::kCloudPass, QStringLiteral("secret"));
    }
    void setCredential(const QString& key, const QString& value) {
        // The write yields its failure, which is null on success. A fatal failure here leaves only
        // this helper, and the calling test goes on.
        ASSERT_FALSE(runToEnd(credentials.write(key, value)));
    }

    // Opens the file encrypted, runs the script and disposes of the connection before returning,
    // so the code under test does not meet a second open connection. With empty `sql` no tables
    // are made.
    QString makeDb(const QString& name, const QString& sql) {
        const QString file = emptyFile(name);
        auto db = SqliteDb::openEncrypted(file);
        if (!sql.isEmpty()) db->connection()->execute(sql);
        db->dispose();
        return file;
    }
    // Changes a file through a connection of its own, closed again at once, so it can be called
    // between two publishes.
    void runSql(const QString& file, const QString& sql) {
        auto db = SqliteDb::openEncrypted(file);
        db->connection()->execute(sql);
        db->dispose();
    }

    // Publishes whatever `dbFile` names at the time, so a test can point it at another file first.
    // Here `structureOnly` comes before the messages, while the service takes it last.
    CoroOutcome<CloudSchemaPublishResult> publish(std::optional<QString> name, bool createNew,
                                                  std::optional<QString> display = std::nullopt,
                                                  bool structureOnly = false,
                                                  CloudSchemaPublishService::Messages messages = englishMessages()) {
        return runToEnd(service.publishDbStructure(std::move(name), createNew, dbFile, std::move(display),
                                                   std::move(messages), structureOnly));
    }

    static CloudSchemaPublishService::Messages englishMessages() {
        return std::make_shared<const CloudSchemaPublishMessages>();
    }

    // The operation paths the server received, in order.
    QStringList paths() const {
        QStringList out;
        for (const FakeCloudRequest& r : server.requests()) out << r.path;
        return out;
    }
    // A stored exception can be read only by throwing it again. AppException is caught first to
    // use its own message; something that is neither type passes on to the caller.
    static QString failureText(const std::exception_ptr& error) {
        if (!error) return QStringLiteral("<no failure>");
        try {
            std::rethrow_exception(error);
        } catch (const AppException& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
    // Gives a default JSON value when the path was never requested, so the caller needs no check
    // before reading it.
    FakeCloudJson lastBody(const QString& path) const {
        const QList<FakeCloudRequest> list = server.requestsTo(path);
        return list.isEmpty() ? FakeCloudJson() : list.last().json();
    }

    // The order of these members matters: the service is built from the preferences and
    // credentials, so they stand above it, and in reverse order it is destroyed before them and
    // before the server.
    FakeCloudServer server;
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    // Generous limits: an ASan build on a loaded machine parses a large body
    // slowly; the cases that need a time-out make a service of their own.
    CloudSchemaPublishService service{prefs, credentials, CloudHttpLimits::uniform(std::chrono::seconds(30))};
    QString dbFile;
};
