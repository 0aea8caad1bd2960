/*
 * Runs a real DynamicForm against a host that saves through EntityRepo into an encrypted test
 * database, so a test can edit fields and compare the form, the host's records of calls and the
 * stored rows. A save enters through patchDetailField, goes to the repository, is read back into
 * the host's record and returns to the form through publish. SetUp prepares the tables, metadata
 * and repository; showForm then creates the host, window and form, and has to run before
 * focusField or select. TearDown takes these apart in the reverse order of their dependence.
 */
#pragma once

#include "core/prefs/memory_preference_store.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/record_form_host.h"
#include "support/coro_wait.h"
#include "support/db_test_support.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// A browser stand-in over the real data layer: it writes through EntityRepo
// on the encrypted file, keeps the selected record and the draft as the
// browser does (a refused write reloads the record and raises formRefresh,
// a draft is inserted on its first save), and hands every change to the form.
class RecordFormTestHost : public RecordFormHost {
public:
    // The repository is held by reference, so it must outlive the host.
    RecordFormTestHost(EntityRepo& repo, EntityMeta meta) : m_repo(repo), m_meta(std::move(meta)) {}

    QCoro::Task<> patchDetailField(QString fieldName, SqlValue value,
                                   std::optional<SqlValue> expectedSelectedId) override {
        // Recorded ahead of the checks below, so the list also holds calls that end up writing
        // nothing.
        patches << qMakePair(fieldName, value);
        // Drops a save meant for a record that is no longer selected: with record 2 open, a late
        // save expecting id 1 stops here. Ids are compared as text, and an empty expected id skips
        // the check.
        if (expectedSelectedId && (!m_selected || expectedSelectedId->toText() != m_selected->toText())) co_return;
        if (m_record.value(fieldName) == value) co_return;
        // With nothing selected the record is a draft. The new id becomes the selection at once,
        // so the next save updates this row instead of inserting a second one.
        if (!m_selected) {
            SqlRow values = m_record;
            values.set(fieldName, value);
            const qint64 id = m_repo.insert(m_meta.entityKey, values);
            m_selected = SqlValue(id);
            m_record = *m_repo.getById(m_meta.entityKey, id);
            publish();
            co_return;
        }
        SqlRow changes{{fieldName, value}};
        // Zero rows written leads to a question about the reason. If the update is blocked, the
        // reason is kept as a toast and the refresh count rises, which makes the new inputs differ
        // from the last ones even though the record reads back unchanged.
        const qint64 written = m_repo.update(m_meta.entityKey, *m_selected, changes);
        if (written == 0) {
            if (auto blocked = m_repo.checkRecordUpdateBlocked(m_meta.entityKey, *m_selected, {fieldName})) {
                toasts << *blocked;
                ++m_formRefresh;
            }
        }
        // Read back after a refused write too, so the form is handed what is stored, not what was
        // typed. The row must still exist, since the result is dereferenced.
        m_record = *m_repo.getById(m_meta.entityKey, *m_selected);
        publish();
    }
    void beginTextEdit() override { ++beginTextEdits; }
    void setFormCommitHook(FormCommitHook hook) override { m_hook = std::move(hook); }
    void unregisterFormCommitHook() override { m_hook = nullptr; }
    // Only the id is noted, so a test can see which button was pressed without any data changing.
    QCoro::Task<> runFieldAction(QString actionId) override {
        fieldActions << actionId;
        co_return;
    }
    QCoro::Task<> runFormAction(QString actionId) override {
        formActions << actionId;
        co_return;
    }
    std::optional<SqlValue> selectedId() const override { return m_selected; }
    int relationsRefresh() const override { return 0; }

    bool hasHook() const { return static_cast<bool>(m_hook); }
    // Selecting another record awaits the commit hook first, as the browser does.
    QCoro::Task<> select(SqlValue id) {
        // The hook is copied for the duration of the await; if the form unregisters it meanwhile,
        // the callable being run stays alive. The selection changes only afterwards, so saves made
        // by the hook still match the old record's id.
        if (FormCommitHook hook = m_hook) co_await hook();
        m_selected = id;
        m_record = *m_repo.getById(m_meta.entityKey, id);
        publish();
    }
    // Unlike select, this does not await the commit hook. The row reaches the database only with
    // the first saved field.
    void openDraft() {
        m_selected.reset();
        m_record = SqlRow();
        publish();
    }
    void setReadOnly(bool readOnly) {
        m_readOnly = readOnly;
        publish();
    }
    void setMeta(EntityMeta meta) {
        m_meta = std::move(meta);
        publish();
    }
    // Reads the record again, as after a change made elsewhere.
    void reload() {
        // Needs a selected record that still exists; a draft has no id to read by.
        m_record = *m_repo.getById(m_meta.entityKey, *m_selected);
        ++m_formRefresh;
        publish();
    }
    DynamicFormInputs inputs() const { return DynamicFormInputs{m_meta, m_record, m_formRefresh, m_readOnly}; }
    // Publishes at once, which gives the form its first inputs; before this call, publish has no
    // form to reach.
    void attach(DynamicForm* form) {
        m_form = form;
        publish();
    }
    const SqlRow& record() const { return m_record; }

    QList<QPair<QString, SqlValue>> patches;
    QStringList fieldActions;
    QStringList formActions;
    QStringList toasts;
    int beginTextEdits = 0;

private:
    void publish() {
        if (m_form) m_form->setInputs(inputs());
    }

    EntityRepo& m_repo;
    EntityMeta m_meta;
    // Empty for a draft, which is also the state of a new host until select is called.
    std::optional<SqlValue> m_selected;
    SqlRow m_record;
    int m_formRefresh = 0;
    bool m_readOnly = false;
    FormCommitHook m_hook;
    // Becomes null when the window deletes the form, so a later publish does nothing.
    QPointer<DynamicForm> m_form;
};

// An encrypted file with a table "thing" holding a field of every type and
// display format, the form's tabs, dividers and buttons, and a window that
// shows the form at a given width with a snack bar messenger that logs.
class RecordFormTest : public EncryptedDbTest {
protected:
    // The base class goes first because exec() is used right after it. The default locale is
    // pinned to US English so that expected number and date texts do not depend on the machine,
    // and the former one is put back in TearDown.
    void SetUp() override {
        EncryptedDbTest::SetUp();
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        MetaRepo(exec()).ensureSchema();
        SyncLogStore(exec()).ensureSchema();
        exec().rawUpdate(QStringLiteral(
            "CREATE TABLE thing (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, amount REAL, "
            "big INTEGER, secret TEXT, site TEXT, email TEXT, notes TEXT, done INTEGER, due TEXT, at TEXT, "
            "zoned TEXT, city_id INTEGER, stamp TEXT)"));
        exec().rawUpdate(QStringLiteral("CREATE TABLE city (id INTEGER PRIMARY KEY, name TEXT)"));
        // Row 1 fills every column, while rows 2 and 3 are mostly NULL, so moving between them
        // shows both filled and empty editors.
        exec().rawUpdate(QStringLiteral(
            "INSERT INTO thing VALUES (1, 'First', 5, 2.5, 1234.5, 1235, 'hunter2', 'example.com', "
            "'a@example.com', 'line one', 1, '2024-03-05', '2024-03-05T14:07:31', '2024-03-05T14:07:00+03:00', 1, "
            "'2024-01-01'), (2, 'Second', 7, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL, "
            "NULL), (3, 'Third', 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL)"));
        m_registry = std::make_shared<MetaRegistry>(MetaRegistry{{QStringLiteral("thing"), thingMeta()}});
        m_repo = std::make_unique<EntityRepo>(exec(), m_registry, m_prefs);
        m_prefs.setBool("runtime_logging_enabled", true);
        m_log = std::make_unique<SnackBarLog>(m_prefs, [this] { return tempDir(); });
    }
    // The window goes first because its form refers to the host, and the host before the
    // repository it refers to. The base class comes last, after the users of its database are
    // gone.
    void TearDown() override {
        m_window.reset();
        m_host.reset();
        m_repo.reset();
        QLocale::setDefault(m_savedLocale);
        EncryptedDbTest::TearDown();
    }

    QString tempDir() const { return QFileInfo(dbPath()).absolutePath(); }

    static FieldMeta field(const char* name, FieldType type, std::optional<double> width = std::nullopt,
                           std::optional<QString> format = std::nullopt) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.label = QLatin1String(name);
        f.type = type;
        f.width = width;
        f.displayFormat = std::move(format);
        return f;
    }

    // Main: name, qty (an inline button), price, amount (money), big
    // (int_sep), secret (pass), a divider, site (link), email (mail), a form
    // button; tab "Details": notes (4 lines), done, due, at, zoned, city_id
    // (a lookup), stamp (read-only) with a separate button.
    static EntityMeta thingMeta() {
        EntityMeta m;
        m.entityKey = m.tableName = QStringLiteral("thing");
        m.title = QStringLiteral("Things");
        m.keyField = QStringLiteral("name");
        FieldMeta id = field("id", FieldType::Int);
        FieldMeta qty = field("qty", FieldType::Int, 0.5);
        qty.fieldActions = {FieldAction{QStringLiteral("bump"), QStringLiteral("Bump")}};
        FieldMeta notes = field("notes", FieldType::TextMultiline);
        notes.uiRows = 4;
        FieldMeta stamp = field("stamp", FieldType::Date, 0.25);
        stamp.isReadonly = true;
        stamp.fieldActions = {FieldAction{QStringLiteral("restamp"), QStringLiteral("Restamp")}};
        // This width of its own gives the button a separate place in the row; qty leaves it unset
        // and gets an inline button.
        stamp.actionWidth = 0.25;
        m.fields = {id,
                    field("name", FieldType::Text, 0.5),
                    qty,
                    field("price", FieldType::Real, 0.34),
                    field("amount", FieldType::Real, 0.33, QStringLiteral("money")),
                    field("big", FieldType::Int, 0.33, QStringLiteral(" int_sep ")),
                    field("secret", FieldType::Text, 0.5, QStringLiteral("pass")),
                    field("site", FieldType::Text, 0.5, QStringLiteral("link")),
                    field("email", FieldType::Text, 0.5, QStringLiteral("mail")),
                    notes,
                    field("done", FieldType::Bool, 0.25),
                    field("due", FieldType::Date, 0.25),
                    field("at", FieldType::Datetime, 0.5),
                    field("zoned", FieldType::DatetimeTz, 0.5),
                    field("city_id", FieldType::Int, 0.5),
                    stamp};
        // Steps of 10 leave room for the items below: secret is 60 and site 70, so the divider at
        // 65 falls between them. Email is 80 and notes 90, so the form button at 84 ends the main
        // tab and the tab at 88 starts before notes.
        for (qsizetype i = 0; i < m.fields.size(); ++i) m.fields[i].sortOrder = i * 10;
        m.formLayoutItems = {FormLayoutItemMeta{FormLayoutItemKind::Divider, QStringLiteral("Contact"), 65, false},
                             FormLayoutItemMeta{FormLayoutItemKind::Tab, QStringLiteral(" Details "), 88, false}};
        m.formActions = {FormAction{QStringLiteral("recalc"), QStringLiteral("Recalculate"), 84, 0.5}};
        m.lookups = {LookupFieldMeta{QStringLiteral("city_id"), QStringLiteral("city"), QStringLiteral("name"),
                                     std::nullopt, false}};
        return m;
    }

    // Shows the form in a window of the given width, with the host attached.
    DynamicForm& showForm(int width = 1000, EntityMeta meta = thingMeta()) {
        // The metadata given here reaches only the host and form; the repository keeps working
        // from the registry filled in SetUp.
        m_host = std::make_unique<RecordFormTestHost>(*m_repo, std::move(meta));
        m_window = std::make_unique<QWidget>();
        new SnackBarMessenger(m_window.get(), m_log.get());
        auto* column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_form = new DynamicForm(*m_host, m_window.get());
        column->addWidget(m_form);
        // Takes up the spare height, so the form is not stretched to fill the 900 pixels.
        column->addStretch(1);
        m_window->resize(width, 900);
        // Attached before the window is shown, so the form already has its fields when it first
        // appears.
        m_host->attach(m_form);
        m_window->show();
        // Keyboard focus is given only inside an active window, so focusField relies on the window
        // being exposed and activated here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
        return *m_form;
    }
    // Shows the tab of the field's editor and focuses it.
    void focusField(const char* field) {
        FieldEditor* editor = m_form->editorFor(QLatin1String(field));
        // An editor on the other tab is not visible and could not take focus. The switch between 0
        // and 1 assumes the two tabs of thingMeta.
        if (!editor->isVisible()) m_form->selectTab(m_form->selectedTab() == 0 ? 1 : 0);
        editor->textWidget()->setFocus();
    }
    // Returns only when the commit hook has finished and the new record has been published.
    void select(qint64 id) { waitForTask(m_host->select(SqlValue(id))); }

    // Keeps handling events for the whole time, which suits checks that something does not happen.
    static void spinFor(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A timeout is reported as false and does not fail the test by itself, so the caller has to
    // check the result. The condition is asked once more at the end, so a change in the last round
    // of events still counts.
    static bool spinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Gives -1 when no number comes back, so that case cannot pass for an empty log.
    qint64 changeLogCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log")).toInteger().value_or(-1); }
    // Reads the database directly, past the form and the host's copy of the record. A column name
    // cannot be bound as a parameter, so it is quoted into the text, while the id is bound.
    SqlValue stored(const char* column, qint64 id = 1) {
        return scalar(QStringLiteral("SELECT \"%1\" FROM thing WHERE id = ?").arg(QLatin1String(column)), {id});
    }
    // The message log's texts, in order.
    QStringList loggedMessages() const {
        QFile file(m_log->filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Each line loses its first word, the part up to the first blank, and keeps the rest: "x
        // Saved it" gives "Saved it". A message with a line break would come back as two entries.
        QStringList out;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.section(QLatin1Char(' '), 1);
        return out;
    }

    QLocale m_savedLocale;
    MemoryPreferenceStore m_prefs;
    std::shared_ptr<MetaRegistry> m_registry;
    std::unique_ptr<EntityRepo> m_repo;
    std::unique_ptr<SnackBarLog> m_log;
    std::unique_ptr<RecordFormTestHost> m_host;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window, so it is valid only from showForm until TearDown resets the window.
    DynamicForm* m_form = nullptr;
};
