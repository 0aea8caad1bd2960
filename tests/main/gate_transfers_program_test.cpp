// The program as main builds it, at its start page, moving whole databases
// to and from a slow loopback cloud. The step limits of the transfers run
// in virtual time: the server holds its answer while the test moves the
// clock past the usual wait, then lets it go. A download whose server is
// slow to begin its answer goes on waiting and says so; a failed download
// offers Retry; an upload whose answer comes late is taken as it comes and
// nothing is asked.
#include "main/gate_program_fixture.h"

#include "application/cloud/cloud_schema_publish_messages.h"
#include "application/cloud/cloud_schema_publish_service.h"
#include "presentation/features/database/db_gate_transfer_panel.h"
#include "support/manual_timer_clock.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

// Watches for modal dialogs while it lives: each one that has a button named
// in `answers` is recorded (its text) and answered with that button.
class ModalAnswers {
public:
    explicit ModalAnswers(QMap<QString, QString> answers) : m_answers(std::move(answers)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    // Texts of the dialogs answered so far, each with the button pressed.
    const QStringList& seen() const { return m_seen; }

private:
    void look() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog == m_last) return;
        for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it) {
            auto* button = dialog->findChild<QPushButton*>(it.key());
            if (!button) continue;
            m_last = dialog;
            QString text;
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) text = box->text();
            if (auto* body = dialog->findChild<QPlainTextEdit*>()) text = body->toPlainText();
            m_seen << it.value() + QStringLiteral(": ") + text;
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }

    QMap<QString, QString> m_answers;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QStringList m_seen;
};

class GateTransfersProgramTest : public gate_program::GateProgramFixture {
protected:
    // An account on a new loopback server, its list answered at once.
    FakeCloudServer& startOpenServer() {
        m_server = std::make_unique<FakeCloudServer>();
        m_server->addAccount(gate_program::kEmail, gate_program::kPassword);
        return *m_server;
    }

    // The database "Clinic" with a table of visits, uploaded to the account
    // from another device; its cloud name.
    QString publishClinic() {
        const QString source =
            makeDatabase(QStringLiteral("elsewhere%1").arg(++m_published), QStringLiteral("Clinic"));
        MemoryPreferenceStore prefs;
        prefs.setString(QStringLiteral("cloud_api_url"), m_server->apiBase());
        prefs.setString(QStringLiteral("cloud_email"), gate_program::kEmail);
        MemoryCredentialStore credentials;
        waitForTask(credentials.write(CredentialStore::kCloudApiKey, QLatin1String(FakeCloudServer::kApiKey)));
        waitForTask(credentials.write(CredentialStore::kCloudPass, gate_program::kPassword));
        CloudSchemaPublishService publisher(prefs, credentials);
        const auto published =
            runToEnd(publisher.publishDbStructure(std::nullopt, true, source, QStringLiteral("Clinic"),
                                                  std::make_shared<const CloudSchemaPublishMessages>()));
        EXPECT_TRUE(published.value);
        return published.value ? published.value->dbName : QString();
    }

    DbGateTileCard* cardOf(const QString& title) const {
        for (DbGateTileCard* card : page()->tileFlow()->cards())
            if (card->tile().title == title) return card;
        return nullptr;
    }

    QString transferAmount() const {
        auto* amount = page()->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"));
        return amount && amount->isVisible() ? amount->text() : QString();
    }

    bool idle() {
        return QTest::qWaitFor(
            [&] {
                DbGatePage* gate = page();
                return gate && !gate->state().cloud().cloudBusy() && gate->state().cloud().transfers().isEmpty();
            },
            kWaitGuardMs);
    }

    ManualTimerClock m_clock;
    int m_published = 0;
};

// The first download of a database whose server begins its answer only after
// the usual 45 s: the download goes on waiting, the row says the server is
// slow, and the answer, once it comes, makes the database; no error is shown.
TEST_F(GateTransfersProgramTest, ADownloadWaitsForASlowServerAndSaysSo) {
    FakeCloudServer& server = startOpenServer();
    const QString cloudName = publishClinic();
    ASSERT_FALSE(cloudName.isEmpty());
    server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::held());
    startProgram({});
    ASSERT_TRUE(settled(1));
    page()->state().cloud().setUploadClock(&m_clock);
    ModalAnswers answers({{QStringLiteral("dbCloudErrorOk"), QStringLiteral("error")}});

    DbGateTileCard* card = cardOf(QStringLiteral("Clinic"));
    ASSERT_TRUE(card);
    ASSERT_FALSE(card->tile().entry);
    QTest::mouseClick(card->findChild<QToolButton*>(QStringLiteral("dbTileCloud")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/dump")) == 1; }, kWaitGuardMs));
    // The request is out whole: its answer's wait runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock.lastDelay() == 45s; }, kWaitGuardMs));
    m_clock.advance(46s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transferAmount().contains(QLatin1String("slow")) || !answers.seen().isEmpty(); }, kWaitGuardMs));
    EXPECT_EQ(transferAmount(), QStringLiteral("The server is slow to answer, still waiting"));
    EXPECT_TRUE(answers.seen().isEmpty()) << qPrintable(answers.seen().join('\n'));
    EXPECT_FALSE(page()->state().cloud().transfers().isEmpty()) << "the download was given up";

    server.releaseHeld(QStringLiteral("cloud/dump"));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(answers.seen().isEmpty()) << qPrintable(answers.seen().join('\n'));
    EXPECT_FALSE(page()->state().cloud().cloudError());
    const QList<DbEntry> entries = LastDbStore(*m_prefs).loadDbList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).cloudDbName(), cloudName);
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/dump")).size(), 1);
}

// A download that fails offers Retry in its "Cloud error" box; Retry asks
// again and the second answer makes the database. Close leaves it.
TEST_F(GateTransfersProgramTest, AFailedDownloadOffersRetry) {
    const struct {
        const char* name;
        QString button;
        int dumps;
        int entries;
    } cases[] = {
        {"retry", QStringLiteral("dbCloudErrorRetry"), 2, 1},
        {"close", QStringLiteral("dbCloudErrorOk"), 1, 0},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCloudServer& server = startOpenServer();
        publishClinic();
        server.setFault(QStringLiteral("cloud/dump"), FakeCloudFault::answer(502, "<html>bad gateway</html>"));
        if (run++ > 0) QDir(m_documents + QStringLiteral("/databases")).removeRecursively();
        startProgram({});
        ASSERT_TRUE(settled(1));
        ModalAnswers answers({{c.button, QStringLiteral("error")}});
        QTest::mouseClick(cardOf(QStringLiteral("Clinic"))->findChild<QToolButton*>(QStringLiteral("dbTileCloud")),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.seen().isEmpty(); }, kWaitGuardMs)) << "no error shown";
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("cloud/dump")).size() == c.dumps; },
                                    kWaitGuardMs));
        ASSERT_TRUE(idle());
        EXPECT_EQ(answers.seen().size(), 1) << qPrintable(answers.seen().join('\n'));
        EXPECT_EQ(LastDbStore(*m_prefs).loadDbList().size(), c.entries);
        stopProgram();
    }
}

// An upload whose server answers after the usual wait (20 s and 2 s a MiB):
// the row says the server is slow and the upload goes on waiting; the answer
// that then comes links the file. Nothing is asked and nothing is uploaded
// twice.
TEST_F(GateTransfersProgramTest, AnUploadTakesItsLateAnswerBeforeAnythingIsAsked) {
    const QString notes = makeDatabase(QStringLiteral("here"), QStringLiteral("Notes"));
    FakeCloudServer& server = startOpenServer();
    server.setFault(QStringLiteral("cloud/bootstrap"), FakeCloudFault::held());
    startProgram({DbEntry(QStringLiteral("1"), QStringLiteral("Notes"), notes, QStringLiteral("t"))});
    ASSERT_TRUE(settled(1));
    const CloudHttpLimits limits = CloudSchemaPublishService::defaultLimits();
    page()->state().cloud().setUploadLimits(limits);
    page()->state().cloud().setUploadClock(&m_clock);
    ModalAnswers answers({{QStringLiteral("dbQuestionUpload"), QStringLiteral("upload")},
                          {QStringLiteral("dbUnconfirmedNone"), QStringLiteral("which")},
                          {QStringLiteral("dbCloudErrorOk"), QStringLiteral("error")}});

    QTest::mouseClick(cardOf(QStringLiteral("Notes"))->findChild<QToolButton*>(QStringLiteral("dbTileCloud")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldCount(QStringLiteral("cloud/bootstrap")) == 1; },
                                kWaitGuardMs));
    const qint64 sent = server.requestsTo(QStringLiteral("cloud/bootstrap")).last().body.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_clock.lastDelay() == limits.responseHeadFor(sent); }, kWaitGuardMs));
    m_clock.advance(limits.responseHeadFor(sent) + 67s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transferAmount().contains(QLatin1String("slow")) || answers.seen().size() > 1; }, kWaitGuardMs));
    EXPECT_TRUE(transferAmount().endsWith(QLatin1String("sent; the server is slow to answer, still waiting")))
        << qPrintable(transferAmount());

    server.releaseHeld(QStringLiteral("cloud/bootstrap"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page()->state().cloud().cloudLinksLoading(); }, kWaitGuardMs));
    // Only the question before the first upload was asked.
    ASSERT_EQ(answers.seen().size(), 1) << qPrintable(answers.seen().join('\n'));
    EXPECT_TRUE(answers.seen().front().startsWith(QLatin1String("upload: "))) << qPrintable(answers.seen().front());
    EXPECT_FALSE(page()->state().cloud().cloudError());
    EXPECT_EQ(server.requestsTo(QStringLiteral("cloud/bootstrap")).size(), 1);
    const QList<DbEntry> entries = LastDbStore(*m_prefs).loadDbList();
    ASSERT_EQ(entries.size(), 1);
    ASSERT_TRUE(entries.at(0).cloudDbName());
    EXPECT_TRUE(server.model().database(*entries.at(0).cloudDbName()));
}

}  // namespace
