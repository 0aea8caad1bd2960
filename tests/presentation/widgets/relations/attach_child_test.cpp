/*
 * Exercises attaching an existing, parentless order to a customer, from the search dialog down to
 * the stored foreign key. The fixture extends the shared relations database and registry. Dialogs
 * are built directly on a lookup host or opened by the controller, then driven through their
 * search box, rows and buttons while the event loop spins. Two host doubles delay reads to fix the
 * order in which results arrive or to keep a dialog loading. The write tests compare the order's
 * parent, the sync log count, the refresh counter and the toasts before and after. The label tests
 * check formatting and search rules without a dialog.
 */
#include "relations_fixture.h"

#include "app/app_theme.h"
#include "application/db/write_job_gate.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/relations/attach_child_dialog.h"
#include "presentation/widgets/relations/attach_child_labels.h"
#include "presentation/widgets/relations/relation_section.h"
#include "support/manual_timer_clock.h"

#include <QCoro/QCoroTimer>
#include <QScopeGuard>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTranslator>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

#include <chrono>

namespace {

// The customers' orders, with parentless orders to attach: 4 "Ёлка" (owner
// Bolt, due 2026-03-05, 3.5, secret "hunter2"), 5 "Desk" (owner "Юпитер",
// 1234.5), 6 "Шкаф" and 7 with nothing to show. The orders relation shows
// the title, the owner (labelled by its code), the due date, the amount
// (money) and the secret (pass).
class AttachChildTest : public RelationsTest {
protected:
    void SetUp() override {
        RelationsTest::SetUp();
        // The order matters: the new orders rows are inserted by position and carry values for
        // due, amount and secret, so the three columns must be added first. The third value is the
        // parent, NULL in each row, which is what makes the orders attachable. Customer 4 must
        // exist for order 5 to show an owner.
        for (const char* sql : {
                 "ALTER TABLE orders ADD COLUMN due DATE",
                 "ALTER TABLE orders ADD COLUMN amount REAL",
                 "ALTER TABLE orders ADD COLUMN secret TEXT",
                 "INSERT INTO customer VALUES (4, 'Юпитер', 'ЮП')",
                 "INSERT INTO orders VALUES (4, 'Ёлка', NULL, 2, 'open', '2026-03-05', 3.5, 'hunter2'),"
                 " (5, 'Desk', NULL, 4, 'done', NULL, 1234.5, 'zzz'), (6, 'Шкаф', NULL, NULL, 'open', NULL, NULL, "
                 "NULL),"
                 " (7, '', NULL, NULL, 'open', NULL, NULL, NULL)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        // The registry entry is copied, extended and put back under its own key; changing the copy
        // alone would leave the registry without the new fields.
        EntityMeta order = m_registry->value(QStringLiteral("orders"));
        FieldMeta due = textField("due", "Due");
        due.type = FieldType::Date;
        FieldMeta amount = textField("amount", "Amount");
        amount.type = FieldType::Real;
        amount.displayFormat = QStringLiteral("money");
        FieldMeta secret = textField("secret", "Secret");
        // The blanks around the format name are deliberate: the secret must still come out masked,
        // so the name has to be recognised with blanks around it.
        secret.displayFormat = QStringLiteral(" pass ");
        order.fields << due << amount << secret;
        m_registry->insert(order.entityKey, order);
        EntityMeta customer = m_registry->value(QStringLiteral("customer"));
        // Taken by reference, so that the new display fields land in the customer copy that is
        // inserted below. The list holds a dotted path, owner.code, next to owner_id, so that the
        // tests can see it being left out.
        for (CollectionRelationMeta& r : customer.relations)
            if (r.id == kOrders)
                r.displayFields = {QStringLiteral("title"), QStringLiteral("owner_id"), QStringLiteral("owner.code"),
                                   QStringLiteral("due"),   QStringLiteral("amount"),   QStringLiteral("secret")};
        m_registry->insert(customer.entityKey, customer);
        // The repository gets the registry again after both entries have changed, so that reads
        // run on the extended fields.
        m_entityRepo->setRegistry(m_registry);
    }

    // Builds what the dialog is given for a customer as parent. The lookup is derived from the
    // child's foreign key field and may be absent; its base filter is carried over only when there
    // is one. The relation is copied, so a test can pass an altered one, such as one with a broken
    // filter.
    AttachCandidates::Input input(qint64 parent, const CollectionRelationMeta& relation) const {
        AttachCandidates::Input in;
        in.child = m_registry->value(relation.childEntity);
        in.relation = relation;
        in.attachValue = SqlValue(parent);
        in.lookup = AttachCandidates::lookupOn(in.child, relation.foreignKeyInChild);
        if (in.lookup) in.baseFilter = in.lookup->baseFilter;
        in.parentEntityKey = QStringLiteral("customer");
        return in;
    }

    // True once the first load has begun and neither the dialog nor its model is reading. Without
    // started(), a dialog that has not begun to load could pass for one that has finished. A
    // failed load settles too, which the error tests rely on.
    static bool settled(const AttachChildDialog& dialog) {
        return dialog.started() && !dialog.isLoading() && !dialog.model()->loading();
    }
    // Types `text` and lets the search wait pass in virtual time.
    void type(AttachChildDialog& dialog, const QString& text) {
        dialog.searchBox()->setText(text);
        // Advancing by exactly the search delay ends the wait without real time passing. It works
        // only on a dialog that was given m_clock through setSearchClock.
        m_clock.advance(std::chrono::milliseconds(AttachChildDialog::kSearchDelayMs));
    }
    // Types `text` and waits for the search that follows.
    void search(AttachChildDialog& dialog, const QString& text) {
        type(dialog, text);
        // The old list counts as settled as well, so type() has to run the wait out before this
        // starts to poll. The typed text is printed on failure because the helper is called in
        // loops.
        EXPECT_TRUE(spinUntil([&] { return settled(dialog); })) << text.toStdString();
    }
    static QList<qint64> ids(const AttachChildDialog& dialog) {
        QList<qint64> out;
        const LookupCandidateModel& model = *dialog.model();
        // Ids come in row order, so comparisons check the order as well as the set. An id that is
        // not an integer becomes -1, which matches no order.
        for (int r = 0; r < model.rowCount(); ++r) out << model.candidate(r).id.toInteger().value_or(-1);
        return out;
    }
    static QStringList texts(const AttachChildDialog& dialog) {
        QStringList out;
        const LookupCandidateModel& model = *dialog.model();
        for (int r = 0; r < model.rowCount(); ++r) out << model.candidate(r).label;
        return out;
    }
    // Opens the dialog for customer 1 and returns it after its first load, whether that load
    // succeeded or failed. The caller owns the dialog, and the host must outlive it. The clock is
    // set before show(), so the search wait runs on virtual time from the start; as a fixture
    // member it outlives dialogs local to a test.
    std::unique_ptr<AttachChildDialog> openDialog(LookupFieldHost& host, const CollectionRelationMeta& relation) {
        auto dialog = std::make_unique<AttachChildDialog>(host, input(1, relation));
        dialog->setSearchClock(&m_clock);
        dialog->show();
        EXPECT_TRUE(spinUntil([&] { return settled(*dialog); }));
        return dialog;
    }
    // The dialog the controller opened, once it has listed its children.
    AttachChildDialog* openedDialog() {
        // Stays null when no dialog settles before the wait gives up, so callers assert on it
        // before use. The pointer is borrowed: the test neither creates nor deletes this dialog.
        AttachChildDialog* found = nullptr;
        spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<AttachChildDialog*>(w); d && d->isVisible() && settled(*d)) found = d;
            return found != nullptr;
        });
        return found;
    }
    void addAction(const char* event, const QString& sql) {
        // The action is a JSON list with a single step, which runs the given SQL. Building it
        // through the JSON type escapes quotes inside the SQL.
        const QString steps =
            QString::fromStdString(MetaJson::Json::array({{{"type", "sql"}, {"sql", sql.toStdString()}}}).dump());
        // Registers the action on the orders' customer_id for the given event. The running number
        // keeps action ids distinct within a test, also after a loop has emptied meta_action.
        exec().rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                        "actions_json) VALUES ('orders', ?, ?, 'customer_id', ?)"),
                         {SqlValue(QStringLiteral("act_%1").arg(++m_actions)), SqlValue(event), SqlValue(steps)});
    }
    // Compared before and after an attach to tell whether a change was logged. A count that cannot
    // be read gives -1.
    qint64 syncLogCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log")).toInteger().value_or(-1); }
    // Reads the stored foreign key straight from the database, so a test sees what was really
    // written and not what the controller holds. It is null while the order has no parent.
    SqlValue parentOf(qint64 order) {
        return scalar(QStringLiteral("SELECT customer_id FROM orders WHERE id = ?"), {SqlValue(order)});
    }

    int m_actions = 0;
    // The search wait runs on it.
    ManualTimerClock m_clock;
};

// Holds its second read (the first search) until the first and the third
// (the next search) have finished, and runs it with a ticket that is never
// superseded, so that the older search's rows arrive last.
class LateFirstReadHost : public LookupFieldHost {
public:
    explicit LateFirstReadHost(EntityBrowserController& controller) : m_controller(controller) {}
    std::shared_ptr<const MetaRegistry> lookupRegistry() const override { return m_controller.lookupRegistry(); }
    QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) override {
        // The number is kept in a local because m_calls moves on while this read is suspended;
        // after the wait the coroutine must still know that it is the second.
        const int call = ++m_calls;
        // Read 1 is the opening load, read 2 the first search and read 3 the next one. Read 2
        // resumes when m_finished reaches 2, that is after reads 1 and 3, so the test has to start
        // a third read or this one keeps waiting.
        if (call == 2) {
            while (m_finished < 2) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        // The second read gets a fresh ticket in place of its own, so being superseded does not
        // stop it and its rows do come back late. The other reads keep the ticket they came with.
        QCoro::Task<> task = m_controller.readForLookup(std::move(read), call == 2 ? ReadTicket{} : ticket);
        co_await std::move(task);
        ++m_finished;
    }
    void showLookupToast(const QString&) override {}
    QCoro::Task<> openRelated(QString, SqlValue) override { co_return; }
    QCoro::Task<> openEntityForCreate(QString, std::optional<QString>, std::optional<QString>,
                                      std::optional<SqlValue>) override {
        co_return;
    }
    int m_calls = 0;
    // Counts reads that ended without an exception. The waiting second read polls it, and the test
    // waits for it to reach 3.
    int m_finished = 0;

private:
    EntityBrowserController& m_controller;
};

// Holds every read until released, so that the dialog stays loading.
class HeldReadHost : public LookupFieldHost {
public:
    explicit HeldReadHost(EntityBrowserController& controller) : m_controller(controller) {}
    std::shared_ptr<const MetaRegistry> lookupRegistry() const override { return m_controller.lookupRegistry(); }
    QCoro::Task<> readForLookup(RepoRead read, ReadTicket ticket) override {
        ++m_calls;
        // Tells the test that a read has arrived and is being held, so the loading state can be
        // examined.
        m_waiting = true;
        while (!m_released) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        try {
            QCoro::Task<> task = m_controller.readForLookup(std::move(read), ticket);
            co_await std::move(task);
        } catch (...) {
            // A failing read counts as finished too, before its exception goes on to the caller.
            // Otherwise a test waiting for m_calls to equal m_finished would not get there.
            ++m_finished;
            throw;
        }
        ++m_finished;
    }
    void showLookupToast(const QString&) override {}
    QCoro::Task<> openRelated(QString, SqlValue) override { co_return; }
    QCoro::Task<> openEntityForCreate(QString, std::optional<QString>, std::optional<QString>,
                                      std::optional<SqlValue>) override {
        co_return;
    }
    // The release is lasting: reads held now go on at their next poll, within about 10 ms of event
    // loop time, and later ones pass without waiting.
    void release() { m_released = true; }
    bool m_waiting = false;
    int m_calls = 0;
    int m_finished = 0;

private:
    EntityBrowserController& m_controller;
    bool m_released = false;
};

}  // namespace

TEST_F(AttachChildTest, SearchKeepsTheMatchingChildren) {
    struct Case {
        const char* text;
        QList<qint64> kept;
    };
    // Order 4 is found by "3,5" because a decimal comma matches 3.5, and order 5 by "12 34"
    // because the blank is ignored in 1234.5. Case is folded in Cyrillic too, "%" is plain text
    // and not a wildcard, and "hunter" finds nothing since the secret is not searched. "***" fits
    // both masks, but seven stars fit only order 4: "hunter2" shows seven, "zzz" six. "ка • bo"
    // runs from the end of the title "Ёлка" into the owner's code "BO".
    const QList<Case> cases{
        {"", {4, 5, 6, 7}},
        {"3,5", {4}},
        {"12 34", {5}},
        {"ёЛКА", {4}},
        {"шкаф", {6}},
        {"юп", {5}},
        {"hunter", {}},
        {"desk", {5}},
        {"%", {}},
        // The label as shown is searched too, in the database as well: the
        // date and the money as shown, the mask (never the secret) and a
        // text across two columns' texts.
        {"3/5/2026", {4}},
        {"3/5", {4}},
        {"1,234.5", {5}},
        {"1,234", {5}},
        {"***", {4, 5}},
        {"*******", {4}},
        {"ка • bo", {4}},
    };
    // Dates as English shows them.
    const QLocale localeBefore;
    QLocale::setDefault(QLocale(QStringLiteral("en")));
    // The default locale is shared by the whole process, so it is put back however the test ends;
    // later tests would otherwise format in English.
    const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(localeBefore); });
    openCustomer(1);
    auto dialog = openDialog(controller(), customerRelation(kOrders));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Select: Orders"));
    // One dialog serves the whole list, so each search also has to replace the result of the one
    // before, including an empty one. The first case types nothing new and therefore sees the list
    // of the opening load.
    for (const Case& c : cases) {
        search(*dialog, QString::fromUtf8(c.text));
        EXPECT_EQ(ids(*dialog), c.kept) << c.text;
        EXPECT_TRUE(dialog->errorText().isEmpty()) << c.text;
    }
    // Without formatted columns, a text across two columns is still found.
    CollectionRelationMeta plain = customerRelation(kOrders);
    // Title and owner have no display format, so this dialog takes the path where the joined text
    // is the only reason to look at composed labels.
    plain.displayFields = {QStringLiteral("title"), QStringLiteral("owner_id")};
    auto plainDialog = openDialog(controller(), plain);
    search(*plainDialog, QStringLiteral("ка • bo"));
    EXPECT_EQ(ids(*plainDialog), (QList<qint64>{4}));
}

TEST_F(AttachChildTest, RowsShowTheLabelAndTheId) {
    openCustomer(1);
    auto dialog = openDialog(controller(), customerRelation(kOrders));
    // Labels are compared whole where possible. For order 4 the date is skipped between the two
    // checks, because its text depends on the locale, which this test does not set.
    const QStringList shown = texts(*dialog);
    ASSERT_EQ(shown.size(), 4);
    // The owner by its code, the date as shown, the amount as money, the
    // secret masked; a dotted column is left out.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ёлка • BO • "))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral(" • 3.5 • *******\nID: 4"))) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains(QStringLiteral("hunter2")));
    EXPECT_FALSE(shown[0].contains(QStringLiteral("owner")));
    // Order 5 has no due date, and the missing value leaves no empty place between two separators.
    // Its three-letter secret shows six stars, so the mask does not give away a short length.
    EXPECT_EQ(shown[1], QStringLiteral("Desk • ЮП • 1,234.5 • ******\nID: 5"));
    EXPECT_EQ(shown[2], QStringLiteral("Шкаф\nID: 6"));
    // With nothing to show there is no blank first line; the id line stands alone.
    EXPECT_EQ(shown[3], QStringLiteral("ID: 7"));
}

TEST_F(AttachChildTest, FormatByFieldShowsValuesAsTheFieldDoes) {
    struct Case {
        const char* name;
        const char* column;
        SqlValue value;
        const char* text;
    };
    // A child entity made up for this test, with one field per type and format under test. It does
    // not touch the registry.
    EntityMeta child = entity("c", "title", {intField("id", true), textField("title")});
    const auto field = [&](const char* name, FieldType type, const char* format = nullptr) {
        FieldMeta f = textField(name);
        f.type = type;
        if (format) f.displayFormat = QLatin1String(format);
        child.fields << f;
    };
    field("d", FieldType::Date);
    field("dt", FieldType::Datetime);
    field("tz", FieldType::DatetimeTz);
    field("p", FieldType::Text, "pass");
    field("m", FieldType::Real, "money");
    field("i", FieldType::Real, " int_sep ");
    field("l", FieldType::Text, "link");
    field("dm", FieldType::Date, "money");
    // Worked values: 1234.6 under int_sep is rounded to 1,235; a three-letter secret is padded to
    // six stars, a 30-letter one shows fewer stars than it has letters, and an empty one shows
    // nothing. The zoned time keeps its own clock time, 10:00, with the offset added, and is not
    // converted. Text that does not parse as a date is shown as it is, and a column without a
    // field falls back to the plain value.
    const QList<Case> cases{
        {"null", "title", SqlValue(), ""},
        {"no such field", "other", SqlValue(qint64(5)), "5"},
        {"date", "d", SqlValue(QStringLiteral("2026-03-05")), "3/5/2026"},
        {"date unreadable", "d", SqlValue(QStringLiteral("soon")), "soon"},
        {"date-time", "dt", SqlValue(QStringLiteral("2026-03-05T14:07:00")), "3/5/2026 14:07"},
        {"zoned", "tz", SqlValue(QStringLiteral("2026-06-05T10:00:00+02:00")), "6/5/2026 10:00 (UTC+2)"},
        {"pass short", "p", SqlValue(QStringLiteral("abc")), "******"},
        {"pass long", "p", SqlValue(QString(30, u'x')), "************************"},
        {"pass empty", "p", SqlValue(QString()), ""},
        {"money", "m", SqlValue(1234.5), "1,234.5"},
        {"int_sep", "i", SqlValue(1234.6), "1,235"},
        {"link", "l", SqlValue(QStringLiteral("a.b")), "a.b"},
        {"a date field reads as a date before its format", "dm", SqlValue(QStringLiteral("2026-03-05")), "3/5/2026"},
    };
    // The locale and language are passed in, so the expected texts do not depend on the machine.
    // The column list is empty: formatByField goes by the child's field, not by the columns chosen
    // for display.
    const AttachChildLabels labels(child, {}, DisplayDateContext{QLocale(QStringLiteral("en")), true},
                                   QStringLiteral("en"));
    for (const Case& c : cases)
        EXPECT_EQ(labels.formatByField(QLatin1String(c.column), c.value), QString::fromUtf8(c.text)) << c.name;
}

// Every text a formatted column shows, in any language, makes the database
// ask the composed labels, so that it keeps what the page test keeps; a
// plain word, which no format shows, leaves the search to the columns.
TEST_F(AttachChildTest, TextsOnlyALabelShowsAreAskedOfTheLabels) {
    EntityMeta child = entity("c", "title", {intField("id", true), textField("title")});
    const auto field = [&](const char* name, FieldType type, const char* format = nullptr) {
        FieldMeta f = textField(name);
        f.type = type;
        if (format) f.displayFormat = QLatin1String(format);
        child.fields << f;
    };
    field("d", FieldType::Date);
    field("dt", FieldType::Datetime);
    field("tz", FieldType::DatetimeTz);
    field("m", FieldType::Real, "money");
    field("i", FieldType::Real, "int_sep");
    field("p", FieldType::Text, "pass");
    // The values are spread over days, months, negative numbers, a half-hour offset and a time
    // close to midnight, so that the shown texts vary in digits, signs and separators.
    const QList<QPair<const char*, SqlValue>> values{
        {"d", SqlValue(QStringLiteral("2026-09-05"))},
        {"d", SqlValue(QStringLiteral("2026-05-17"))},
        {"dt", SqlValue(QStringLiteral("2026-11-28T21:45:00"))},
        {"dt", SqlValue(QStringLiteral("2026-07-04T06:05:00"))},
        {"tz", SqlValue(QStringLiteral("2026-06-05T10:00:00+02:00"))},
        {"tz", SqlValue(QStringLiteral("2026-02-14T23:30:00-09:30"))},
        {"m", SqlValue(-98765.432)},
        {"i", SqlValue(qint64(1234567))},
        {"p", SqlValue(QStringLiteral("hunter2"))},
    };
    const QStringList columns{QStringLiteral("title"), QStringLiteral("d"), QStringLiteral("dt"), QStringLiteral("tz"),
                              QStringLiteral("m"),     QStringLiteral("i"), QStringLiteral("p")};
    for (const char* tag : {"en", "ru", "C", "de", "ja"}) {
        const QLocale locale{QLatin1String(tag)};
        // The labels are built anew for each locale, since both the shown text and the characters
        // that can occur in it depend on it.
        const AttachChildLabels labels(child, columns, DisplayDateContext{locale, std::nullopt}, locale.bcp47Name());
        for (const auto& [column, value] : values) {
            const QString shown = labels.formatByField(QLatin1String(column), value);
            ASSERT_FALSE(shown.isEmpty()) << tag << " " << column;
            // Users type fragments, so the start, the end and a middle piece are tried besides the
            // whole. From a shown text of 9/5/2026 these are "9/5/", "2026" and "5/202".
            for (const QString& part : {shown, shown.left(4), shown.right(4), shown.mid(shown.size() / 3, 5)}) {
                // A cut may fall on a blank, so the piece is trimmed as a typed search would be; a
                // piece with nothing left is no search at all and is skipped.
                const QString text = part.trimmed();
                if (text.isEmpty()) continue;
                EXPECT_TRUE(labels.labelMayHoldMore(text, RelationSearch::relationSearchIsNumericLike(text)))
                    << tag << " " << column << " \"" << text.toStdString() << "\" of \"" << shown.toStdString() << '"';
            }
        }
        // The opposite direction: answering true for everything would pass the checks above, but
        // would send plain words to the labels as well.
        EXPECT_FALSE(labels.labelMayHoldMore(QStringLiteral("desk"), false)) << tag;
    }
    // Without formatted columns only a text across two columns' texts needs
    // the labels.
    const AttachChildLabels plain(child, {QStringLiteral("title")}, DisplayDateContext::current(),
                                  QStringLiteral("en"));
    EXPECT_FALSE(plain.labelMayHoldMore(QStringLiteral("12"), true));
    EXPECT_FALSE(plain.labelMayHoldMore(QStringLiteral("3/5"), false));
    // The separator between two columns' texts is part of the label only, so no single column can
    // hold this text, even when no column has a format.
    EXPECT_TRUE(plain.labelMayHoldMore(QStringLiteral("a • b"), false));
}

TEST_F(AttachChildTest, DisplayColumnsFallBackInOrder) {
    struct Case {
        const char* name;
        QStringList display;
        QStringList preset;
        const char* keyField;
        QStringList expected;
    };
    // Each case disables the sources before the one it expects. In the second, the only display
    // field is dotted and drops out, which leaves the list empty and hands over to the preset. In
    // the last, neither the preset's column nor the key field names a field, so the primary key
    // remains. Sources are not mixed: the first case ignores the preset although it is usable.
    const QList<Case> cases{
        {"display fields, a dotted and an unknown one left out",
         {QStringLiteral("status"), QStringLiteral("owner.code"), QStringLiteral("nope"), QString()},
         {QStringLiteral("title")},
         "title",
         {QStringLiteral("status")}},
        {"the fixed preset's columns",
         {QStringLiteral("x.y")},
         {QStringLiteral("title"), QStringLiteral("amount")},
         "title",
         {QStringLiteral("title"), QStringLiteral("amount")}},
        {"the key field", {}, {}, "status", {QStringLiteral("status")}},
        {"the key column when the key field names no field",
         {},
         {QStringLiteral("gone")},
         "gone",
         {QStringLiteral("id")}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes to the keys do not leak into the next case
        // or the registry.
        EntityMeta child = m_registry->value(QStringLiteral("orders"));
        child.primaryKey = QStringLiteral("id");
        child.keyField = QLatin1String(c.keyField);
        CollectionRelationMeta relation = customerRelation(kOrders);
        relation.displayFields = c.display;
        relation.fixedPreset.columns = c.preset;
        EXPECT_EQ(RelationSearch::displayColumns(child, relation), c.expected) << c.name;
    }
    // A secret is shown masked but never searched.
    EntityMeta child = m_registry->value(QStringLiteral("orders"));
    // The entity's own search fields come first and the display columns follow. The masked field
    // drops out of both lists, the blank name is skipped, and status, present in both, is taken
    // once: the result is status, title.
    child.searchFields = {QStringLiteral("secret"), QStringLiteral(" "), QStringLiteral("status")};
    EXPECT_EQ(RelationSearch::searchFields(
                  child, {QStringLiteral("title"), QStringLiteral("secret"), QStringLiteral("status")}),
              (QStringList{QStringLiteral("status"), QStringLiteral("title")}));
}

TEST_F(AttachChildTest, ANewerSearchWinsOverAnOlderOneThatEndsLater) {
    openCustomer(1);
    LateFirstReadHost host(controller());
    auto dialog = openDialog(host, customerRelation(kOrders));
    // The search for "desk" ends after the one for "шкаф".
    type(*dialog, QStringLiteral("desk"));
    // Typed without spinning the event loop in between, so the second search is started while the
    // first is still held by the host.
    type(*dialog, QStringLiteral("шкаф"));
    // Three finished reads mean that the opening load, then "шкаф" and last "desk" have ended, in
    // that order.
    ASSERT_TRUE(spinUntil([&] { return host.m_finished >= 3; }));
    // Gives the late rows time to reach the model if they were going to; checking at once could
    // pass before they had a chance to do harm.
    spinFor(50);
    EXPECT_EQ(ids(*dialog), (QList<qint64>{6}));
    EXPECT_FALSE(dialog->isLoading());
}

TEST_F(AttachChildTest, AFailingLoadShowsItsError) {
    CollectionRelationMeta broken = customerRelation(kOrders);
    // A filter on a column the table does not have makes the database itself reject the read, and
    // its message names the column.
    broken.extraFilter = FilterSpec{QStringLiteral("no_such_column"), FilterOp::Eq, MetaJson::Json(1)};
    openCustomer(1);
    auto dialog = openDialog(controller(), broken);
    EXPECT_FALSE(dialog->isLoading());
    EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("no_such_column"))) << dialog->errorText().toStdString();
    // The dialog must still be closable after a failed load, and closing it this way leaves no
    // child chosen.
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->chosenId().has_value());
}

TEST_F(AttachChildTest, AttachRunsFieldChangeThenLinkActionsAndReloadsTheSections) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE audit (id INTEGER PRIMARY KEY, note TEXT)"));
    // The old and new parent are written into the note. Order 5 had none, so coalesce turns the
    // null into "-", and the note reads "F:" + "-" + ">" + "1", which is "F:->1".
    addAction("field_change",
              QStringLiteral("INSERT INTO audit(note) VALUES ('F:' || coalesce(:_old, '-') || '>' || :_new)"));
    addAction("link", QStringLiteral("INSERT INTO audit(note) VALUES ('L:' || coalesce(:_old, '-') || '>' || :_new)"));
    openCustomer(1);
    RelationSection section(controller(), m_registry->value(QStringLiteral("customer")), customerRelation(kOrders),
                            SqlValue(qint64(1)));
    // The section is not shown in this test, so isVisible() would be false for its button in any
    // case; isHidden() tells whether the section itself has hidden it.
    ASSERT_FALSE(section.attachButton()->isHidden());
    const int refreshBefore = controller().state().relationsRefresh;
    const qint64 logBefore = syncLogCount();
    section.attachButton()->click();
    AttachChildDialog* dialog = openedDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ids(*dialog), (QList<qint64>{4, 5, 6, 7}));
    // Row 1 is order 5, as the list checked just above shows.
    dialog->choose(1);
    // A higher refresh count is the sign that the sections were told to reload. It also ends the
    // wait: the click started the work on its own, so there is no task here to wait for.
    ASSERT_TRUE(spinUntil([&] { return controller().state().relationsRefresh > refreshBefore; }))
        << m_toasts.join(u'|').toStdString();
    EXPECT_EQ(parentOf(5), SqlValue(qint64(1)));
    // Sorted by the growing id, so the notes come in the order in which the actions ran: field
    // change first, then link.
    const SqlRows audit = exec().rawQuery(QStringLiteral("SELECT note FROM audit ORDER BY id"));
    QStringList notes;
    for (const SqlRow& row : audit) notes << row.at(0).toText();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("F:->1"), QStringLiteral("L:->1")}));
    EXPECT_GT(syncLogCount(), logBefore);
    EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join(u'|').toStdString();
}

TEST_F(AttachChildTest, RefusalsAndFailuresWriteNothing) {
    struct Case {
        const char* name;
        const char* rule;
        const char* linkSql;
        bool cancel;
        const char* toast;
    };
    // The rules refuse when their condition holds: the first for parent 1, which is the value
    // being attached, the second for order 5, whose status is done. The failing action runs on the
    // link event and must take the attach down with it. A null toast means that nothing may be
    // said, as after a cancel.
    const QList<Case> cases{
        {"a field rule refuses",
         "INSERT INTO meta_rule(entity_key, scope, field_name, when_expr, message, enabled) "
         "VALUES ('orders', 'field', 'customer_id', '{t}.\"customer_id\" = 1', 'Not this one', 1)",
         nullptr, false, "Not this one"},
        {"a record rule refuses",
         "INSERT INTO meta_rule(entity_key, scope, when_expr, message, enabled) "
         "VALUES ('orders', 'record', '{t}.\"status\" = ''done''', 'Done orders stay', 1)",
         nullptr, false, "Done orders stay"},
        {"a failing link action", nullptr, "INSERT INTO missing_table(x) VALUES (1)", false, "missing_table"},
        {"cancel", nullptr, nullptr, true, nullptr},
    };
    for (const Case& c : cases) {
        // Rules and actions of the previous case are removed, so that each refusal can come only
        // from its own case.
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_rule"));
        exec().rawUpdate(QStringLiteral("DELETE FROM meta_action"));
        if (c.rule) exec().rawUpdate(QString::fromUtf8(c.rule));
        if (c.linkSql) addAction("link", QString::fromUtf8(c.linkSql));
        m_toasts.clear();
        openCustomer(1);
        const int refreshBefore = controller().state().relationsRefresh;
        const qint64 logBefore = syncLogCount();
        // Started but not yet waited for: the task is suspended until the dialog is answered, so
        // the test first finds the dialog and clicks, and only then waits. Waiting here would
        // block the answer.
        QCoro::Task<> attach = controller().attachExistingChild(customerRelation(kOrders), SqlValue(qint64(1)));
        AttachChildDialog* dialog = openedDialog();
        ASSERT_NE(dialog, nullptr) << c.name;
        if (c.cancel)
            dialog->cancelButton()->click();
        else
            dialog->choose(1);
        waitForTask(std::move(attach));
        // The check also prepares the next case: while order 5 stays without a parent, it is still
        // listed as row 1.
        EXPECT_TRUE(parentOf(5).isNull()) << c.name;
        EXPECT_EQ(syncLogCount(), logBefore) << c.name;
        EXPECT_EQ(controller().state().relationsRefresh, refreshBefore) << c.name;
        if (c.toast) {
            ASSERT_EQ(m_toasts.size(), 1) << c.name;
            EXPECT_TRUE(m_toasts[0].contains(QLatin1String(c.toast))) << c.name << ": " << m_toasts[0].toStdString();
        } else {
            EXPECT_TRUE(m_toasts.isEmpty()) << c.name;
        }
    }
}

TEST_F(AttachChildTest, AChildGoneOrAParentNotSavedWritesNothingAndSaysSo) {
    openCustomer(3);
    const qint64 logBefore = syncLogCount();
    // No order 99 exists, which stands for a child deleted between being listed and being
    // attached. The write finds no row, so it reports the failure and logs nothing.
    waitForTask(controller().attachChild(m_registry->value(QStringLiteral("orders")), SqlValue(qint64(99)),
                                         QStringLiteral("customer_id"), SqlValue(qint64(3))));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("The record could not be attached.")});
    EXPECT_EQ(syncLogCount(), logBefore);
    // The tickets hang on the customer's code, which customer 3 lacks.
    m_toasts.clear();
    // Can be waited for directly, because the refusal comes before a dialog is opened and there is
    // nothing to answer.
    waitForTask(controller().attachExistingChild(customerRelation(kTickets), SqlValue(qint64(3))));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Save the record first.")});
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<AttachChildDialog*>(w), nullptr);
}

TEST_F(AttachChildTest, AChildLinkedMeanwhileIsNeverTakenOverAndAnUnchangedAttachDoesNothing) {
    exec().rawUpdate(QStringLiteral("CREATE TABLE audit (id INTEGER PRIMARY KEY, note TEXT)"));
    addAction("field_change", QStringLiteral("INSERT INTO audit(note) VALUES ('F')"));
    addAction("link", QStringLiteral("INSERT INTO audit(note) VALUES ('L')"));
    struct Case {
        const char* name;
        // Set before the attach starts, or while its write waits.
        bool whileWaiting;
        qint64 parent;
        const char* toast;
    };
    // Parent 2 is another customer and must be refused with a toast. Parent 1 is the attach
    // target, so the goal is already reached and the call ends silently, without actions, log
    // entry or refresh. Each is tried both before the attach starts and while its write waits, so
    // a check made only at the start would not do.
    const Case cases[] = {
        {"linked to another before", false, 2,
         "The record could not be attached. It already belongs to another record."},
        {"linked to another meanwhile", true, 2,
         "The record could not be attached. It already belongs to another record."},
        {"already attached here", false, 1, nullptr},
        {"attached here meanwhile", true, 1, nullptr},
    };
    openCustomer(1);
    const EntityMeta orders = m_registry->value(QStringLiteral("orders"));
    for (const Case& c : cases) {
        // Order 5 starts each case without a parent and with an empty audit, whatever the previous
        // case left behind.
        exec().rawUpdate(QStringLiteral("UPDATE orders SET customer_id = NULL WHERE id = 5"));
        exec().rawUpdate(QStringLiteral("DELETE FROM audit"));
        m_toasts.clear();
        const int refreshBefore = controller().state().relationsRefresh;
        const qint64 logBefore = syncLogCount();
        // Writes straight to the database, past the controller and the gate, so it can run while
        // the gate is held, and it starts no actions and adds no log entry of its own.
        const auto link = [&] {
            exec().rawUpdate(QStringLiteral("UPDATE orders SET customer_id = ? WHERE id = 5"), {SqlValue(c.parent)});
        };
        if (!c.whileWaiting) link();
        // While held, the gate keeps the controller's write waiting. The hold is on the heap so
        // that it can be let go at a chosen point and not only at the end of the scope.
        auto hold = std::make_unique<WriteJobGate::Hold>(WriteJobGate::of(controller()));
        QCoro::Task<> attach =
            controller().attachChild(orders, SqlValue(qint64(5)), QStringLiteral("customer_id"), SqlValue(qint64(1)));
        // Gives the attach time to get as far as the gate. Linking after this point is what makes
        // the change fall between the start of the attach and its write.
        spinFor(50);
        if (c.whileWaiting) link();
        hold.reset();
        waitForTask(std::move(attach));
        EXPECT_EQ(parentOf(5), SqlValue(c.parent)) << c.name;
        EXPECT_TRUE(exec().rawQuery(QStringLiteral("SELECT note FROM audit")).empty()) << c.name << ": no action ran";
        EXPECT_EQ(syncLogCount(), logBefore) << c.name;
        EXPECT_EQ(controller().state().relationsRefresh, refreshBefore) << c.name;
        EXPECT_EQ(m_toasts, c.toast ? QStringList{QString::fromUtf8(c.toast)} : QStringList()) << c.name;
    }
}

TEST_F(AttachChildTest, FailuresOfTheSectionsOperationsReachTheUser) {
    // A section whose child entity has gone from the registry since it was
    // built: Add and Find and attach fail inside their coroutines.
    openCustomer(1);
    // Declared before the window, so that it is destroyed after it: the messenger is created on
    // the window and keeps working with this log.
    SnackBarLog log(m_prefs, [this] { return QFileInfo(dbPath()).absolutePath(); });
    m_prefs.setBool("runtime_logging_enabled", true);
    QWidget window;
    new SnackBarMessenger(&window, &log);
    auto* section = new RelationSection(controller(), m_registry->value(QStringLiteral("customer")),
                                        customerRelation(kOrders), SqlValue(qint64(1)), &window);
    window.resize(600, 400);
    window.show();
    // Removed only after the section was built from it, so the section still has its buttons while
    // a lookup of the child entity by key now fails.
    m_registry->remove(QStringLiteral("orders"));
    // The file is read anew at each poll and gives an empty text as long as it cannot be opened,
    // so the wait can begin before the first entry is written.
    const auto logged = [&] {
        QFile file(log.filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The failure arises inside a coroutine that nobody waits for here; its message must still
    // reach the messenger, and the log is where the test can read it.
    section->addButton()->click();
    EXPECT_TRUE(spinUntil([&] { return logged().contains(QStringLiteral("Unknown entity")); }))
        << logged().toStdString();
}

TEST_F(AttachChildTest, PagesThePostFilterEmptiesAreReadPast) {
    // "ss" is in the folded "strasse" but not in the text as shown, so the
    // first page of the database's matches shows nothing.
    exec().rawUpdate(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
                       "INSERT INTO orders (id, title, status) SELECT 100 + i, 'Straße', 'open' FROM n"));
    exec().rawUpdate(QStringLiteral("INSERT INTO orders (id, title, status) VALUES (400, 'Boss', 'open')"));
    openCustomer(1);
    auto dialog = openDialog(controller(), customerRelation(kOrders));
    // There are 155 parentless orders now: the four of the fixture, 150 named "Straße" and "Boss".
    // Only one page of them is loaded at first.
    EXPECT_EQ(dialog->model()->rowCount(), LookupCandidateModel::kPageSize);
    search(*dialog, QStringLiteral("ss"));
    // Found without scrolling by the test: the model must go on reading when a whole page is
    // filtered away. Stopping at an empty page would show an empty list although order 400
    // matches.
    EXPECT_EQ(ids(*dialog), (QList<qint64>{400}));
    search(*dialog, QStringLiteral("straße"));
    // Fetching is asynchronous, so each poll asks for the next page if there is one, and the wait
    // ends when none is left and no read is running. All 150 streets then match the text as shown,
    // while "Boss" does not.
    ASSERT_TRUE(spinUntil([&] {
        if (dialog->model()->canFetchMore({})) dialog->model()->fetchMore({});
        return !dialog->model()->canFetchMore({}) && !dialog->model()->loading();
    }));
    EXPECT_EQ(dialog->model()->rowCount(), 150);
}

// The dialog over the app's smallest window, as it opens and at its
// smallest, in both languages and both app themes, with rows, while its
// first read runs, with a failed read's text and with nothing found: the
// button, the search hint, both lines of each row (as opened; at its
// smallest a long label may end in an ellipsis) and the error text are not
// cut. With BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST_F(AttachChildTest, TextsFitInEveryLanguageThemeAndState) {
    const QString renderDir = qEnvironmentVariable("BRELLOQUIN_RENDER_DIR");
    enum class Shown { rows, loading, error, empty };
    struct Case {
        const char* name;
        Shown shown;
    };
    const QList<Case> cases{
        {"rows", Shown::rows}, {"loading", Shown::loading}, {"error", Shown::error}, {"empty", Shown::empty}};
    CollectionRelationMeta broken = customerRelation(kOrders);
    broken.extraFilter = FilterSpec{QStringLiteral("no_such_column"), FilterOp::Eq, MetaJson::Json(1)};
    openCustomer(1);
    QWidget appWindow;
    appWindow.resize(460, 620);
    // The style sheet and palette belong to the whole application, so they are kept here and put
    // back after the last round for the tests that follow.
    const QString styleBefore = qApp->styleSheet();
    const QPalette paletteBefore = QApplication::palette();
    for (const char* language : {"en", "ru"}) {
        QTranslator translator;
        const bool russian = QLatin1String(language) == QLatin1String("ru");
        if (russian) {
            ASSERT_TRUE(translator.load(QStringLiteral("brelloquin_ru"), QStringLiteral(":/i18n")));
            // Installed before the dialogs of this language are built, so that they pick up the
            // Russian texts as they are created. The entity's name, Orders, comes from the
            // registry and stays as it is in the title.
            QCoreApplication::installTranslator(&translator);
        }
        for (const UiThemeBrightness brightness : {UiThemeBrightness::light, UiThemeBrightness::dark}) {
            const AppTheme theme =
                buildAppTheme(UiThemeColors::fromBase(QColor(0x15, 0x65, 0xC0), brightness), brightness);
            QApplication::setPalette(theme.palette);
            qApp->setStyleSheet(theme.styleSheet);
            for (const Case& c : cases) {
                for (const bool smallest : {false, true}) {
                    const std::string label = std::string(language) +
                                              (brightness == UiThemeBrightness::dark ? "_dark_" : "_light_") + c.name +
                                              (smallest ? "_smallest" : "_opened");
                    HeldReadHost held(controller());
                    // Only the loading state goes through the holding host; the other states need
                    // their first read to finish and use the controller.
                    LookupFieldHost& host =
                        c.shown == Shown::loading ? static_cast<LookupFieldHost&>(held) : controller();
                    auto dialog = std::make_unique<AttachChildDialog>(
                        host, input(1, c.shown == Shown::error ? broken : customerRelation(kOrders)), &appWindow);
                    dialog->setSearchClock(&m_clock);
                    dialog->show();
                    // The loading state never settles while its read is held, so the arrival of
                    // the read is awaited instead.
                    if (c.shown == Shown::loading) {
                        ASSERT_TRUE(spinUntil([&] { return held.m_waiting; })) << label;
                    } else {
                        ASSERT_TRUE(spinUntil([&] { return settled(*dialog); })) << label;
                    }
                    if (c.shown == Shown::empty) search(*dialog, QStringLiteral("nothing like it"));
                    // Resized after the content is in place, so that the hint belongs to the state
                    // being checked, with its rows, error text or empty list.
                    if (smallest) dialog->resize(dialog->minimumSizeHint());
                    // Lets pending layout and style work run before sizes are measured; without it
                    // the checks could read the geometry from before the resize.
                    QApplication::processEvents();

                    EXPECT_LE(dialog->width(), appWindow.width()) << label;
                    EXPECT_EQ(dialog->windowTitle(),
                              russian ? QStringLiteral("Выбор: Orders") : QStringLiteral("Select: Orders"));
                    QPushButton* cancel = dialog->cancelButton();
                    EXPECT_EQ(cancel->text(), russian ? QStringLiteral("Отмена") : QStringLiteral("Cancel"));
                    EXPECT_GE(cancel->width(), cancel->minimumSizeHint().width()) << label;
                    QLineEdit* box = dialog->searchBox();
                    EXPECT_EQ(box->placeholderText(),
                              russian ? QStringLiteral("Поиск...") : QStringLiteral("Search..."));
                    // The whole box inside the dialog, the hint beside the
                    // search icon and the clear button.
                    EXPECT_LE(box->mapTo(dialog.get(), QPoint(box->width(), 0)).x(), dialog->width()) << label;
                    EXPECT_GE(box->width(),
                              box->fontMetrics().horizontalAdvance(box->placeholderText()) + 2 * box->height())
                        << label;
                    switch (c.shown) {
                    case Shown::rows: {
                        ASSERT_EQ(dialog->model()->rowCount(), 4) << label;
                        EXPECT_EQ(dialog->model()->candidate(3).label, QStringLiteral("ID: 7")) << label;
                        const QListView* list = dialog->list();
                        EXPECT_LE(list->mapTo(dialog.get(), QPoint(list->width(), 0)).x(), dialog->width()) << label;
                        // The list's own font metrics, because the theme's style sheet may give it
                        // another font than the application's. With a line spacing of 17 px, a row
                        // of two lines needs 2 * 17 + 12 = 46 px, and its text may be 16 px
                        // narrower than the row.
                        const QFontMetrics metrics = list->fontMetrics();
                        for (int r = 0; r < dialog->model()->rowCount(); ++r) {
                            const QRect rect = list->visualRect(dialog->model()->index(r, 0));
                            const QStringList lines = dialog->model()->candidate(r).label.split(u'\n');
                            // Both lines within the row's padding of 6 by 8 px.
                            EXPECT_GE(rect.height(), lines.size() * metrics.lineSpacing() + 12)
                                << label << " row " << r;
                            // At the smallest size only the last line is measured, which is the id
                            // line; it must stay readable even where the label above it is
                            // shortened. A row with the id alone is measured whole either way.
                            for (const QString& line : smallest ? lines.mid(lines.size() - 1) : lines)
                                EXPECT_LE(metrics.horizontalAdvance(line), rect.width() - 16)
                                    << label << " " << line.toStdString();
                        }
                        break;
                    }
                    case Shown::loading: {
                        EXPECT_TRUE(dialog->isLoading()) << label;
                        const QWidget* ring = dialog->findChild<QWidget*>(QStringLiteral("attachChildBusy"));
                        ASSERT_NE(ring, nullptr);
                        EXPECT_TRUE(ring->isVisible()) << label;
                        // A visible widget may still have been squeezed to nothing by the layout,
                        // so its size is checked as well.
                        EXPECT_FALSE(ring->size().isEmpty()) << label;
                        break;
                    }
                    case Shown::error: {
                        const QLabel* error = dialog->findChild<QLabel*>(QStringLiteral("attachChildError"));
                        ASSERT_NE(error, nullptr);
                        EXPECT_TRUE(error->isVisible()) << label;
                        EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("no_such_column"))) << label;
                        // The message wraps, so the height it needs depends on the width it got; a
                        // lower label would cut off its last lines.
                        EXPECT_GE(error->height(), error->heightForWidth(error->width())) << label;
                        break;
                    }
                    case Shown::empty:
                        EXPECT_EQ(dialog->model()->rowCount(), 0) << label;
                        // Finding nothing is not an error: the list keeps its place and is merely
                        // empty.
                        EXPECT_TRUE(dialog->list()->isVisible()) << label;
                        break;
                    }
                    if (!renderDir.isEmpty())
                        dialog->grab().save(QDir(renderDir).filePath(
                            QStringLiteral("attach_child_%1.png").arg(QString::fromStdString(label))));
                    // No event loop runs between the release and the reset, so a held read resumes
                    // only after the dialog is gone, which must be harmless.
                    held.release();
                    dialog.reset();
                    // The held coroutine still uses the host, which dies at the end of this round,
                    // so its reads must have ended first. In the other states both counts are 0
                    // and this passes at once.
                    ASSERT_TRUE(spinUntil([&] { return held.m_calls == held.m_finished; })) << label;
                }
            }
        }
        // Taken out before the translator goes out of scope with this round of the loop.
        if (russian) QCoreApplication::removeTranslator(&translator);
    }
    qApp->setStyleSheet(styleBefore);
    QApplication::setPalette(paletteBefore);
}
