// The lookup field inside the record form: a choice in the picker is saved
// at once through the form's host, and the box then shows the new label.
#include "presentation/widgets/lookup_field/lookup_dialog.h"
#include "presentation/widgets/lookup_field/lookup_field.h"
#include "presentation/widgets/lookup_field/lookup_icon_button.h"
#include "presentation/widgets/lookup_field/lookup_test_host.h"
#include "presentation/widgets/record_form/record_form_fixture.h"

#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

namespace {

// The form's host that is also the lookups' host, as the browser's
// controller is.
class LookupFormHost : public RecordFormTestHost, public LookupTestHost {
public:
    // The two bases reach the same data by different ways: the form side saves through the repo,
    // while the lookup side opens its own reader on the database file at `path`.
    LookupFormHost(EntityRepo& repo, EntityMeta meta, const QString& path, std::shared_ptr<const MetaRegistry> registry)
        : RecordFormTestHost(repo, std::move(meta)), LookupTestHost(path, std::move(registry)) {}
};

class LookupFieldFormTest : public RecordFormTest {
protected:
    // The base set-up has to come first, because the database behind exec() and m_registry are
    // used right after it.
    void SetUp() override {
        RecordFormTest::SetUp();
        exec().rawUpdate(QStringLiteral("INSERT INTO city VALUES (1, 'Paris'), (2, 'Rome')"));
        EntityMeta city;
        city.entityKey = city.tableName = city.title = QStringLiteral("city");
        city.defaultSort = SortSpec{QStringLiteral("name"), true};
        // The shared registry is const to its readers, so a copy is extended with the city entity
        // that the lookup points at.
        auto registry = std::make_shared<MetaRegistry>(*m_registry);
        registry->insert(city.entityKey, city);
        m_lookupRegistry = registry;
    }
    void TearDown() override {
        // The form inside the window holds a reference to the host, so the window must go before
        // the host.
        m_window.reset();
        m_host.reset();
        RecordFormTest::TearDown();
    }

    std::shared_ptr<const MetaRegistry> m_lookupRegistry;
};

TEST_F(LookupFieldFormTest, AChoiceIsSavedAtOnceAndTheBoxShowsItsLabel) {
    m_host = std::make_unique<LookupFormHost>(*m_repo, thingMeta(), dbPath(), m_lookupRegistry);
    m_window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(m_window.get());
    m_form = new DynamicForm(*m_host, m_window.get());
    column->addWidget(m_form);
    m_window->resize(1000, 900);
    m_host->attach(m_form);
    m_window->show();
    select(1);
    m_form->selectTab(1);
    auto* field = qobject_cast<LookupField*>(m_form->editorFor(QStringLiteral("city_id")));
    ASSERT_NE(field, nullptr);
    // The label is read on a worker after the record is selected, so the test has to run the event
    // loop until it arrives.
    ASSERT_TRUE(spinUntil([field] { return field->box()->text() == QStringLiteral("Paris"); }));

    QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
    LookupDialog* dialog = field->dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([dialog] { return !dialog->isLoading(); }));
    // Rows count from 0 in name order, so row 1 is Rome, whose id is 2.
    dialog->choose(1);  // Paris, Rome

    ASSERT_EQ(m_host->patches.size(), 1);
    EXPECT_EQ(m_host->patches.first(), qMakePair(QStringLiteral("city_id"), SqlValue(qint64(2))));
    EXPECT_EQ(stored("city_id"), SqlValue(qint64(2)));
    // The new id is stored at once but its label needs another read, so both the text and the end
    // of loading are awaited.
    EXPECT_TRUE(spinUntil([field] { return field->box()->text() == QStringLiteral("Rome") && !field->isLoading(); }));

    QTest::mouseClick(field->unlinkButton(), Qt::LeftButton);
    EXPECT_TRUE(stored("city_id").isNull());
    EXPECT_TRUE(spinUntil([field] { return field->box()->text().isEmpty(); }));
}

}  // namespace
