#include "entity_browser_fixture.h"

#include <gtest/gtest.h>

// Lookup labels read from a secret field, in the browser's own grid and in
// the search that looks through the shown cells.
using EntityBrowserSecretLabelsTest = EntityBrowserTest;

TEST_F(EntityBrowserSecretLabelsTest, TheGridShowsASecretLabelAsItsMaskAndNeverFindsTheSecret) {
    EntityMeta city = m_registry->value(QStringLiteral("city"));
    city.fields[1].displayFormat = QStringLiteral("pass");
    m_registry->insert(city.entityKey, city);
    m_entityRepo->setRegistry(m_registry);
    init();
    const EntityBrowserState& s = controller().state();
    const int column = s.rows.columnIndex(QStringLiteral("city_id"));
    ASSERT_GE(column, 0);
    // Москва (6 letters) and Oslo (4): at least six stars each.
    EXPECT_EQ(s.rows.value(0, column), SqlValue(QStringLiteral("******")));
    EXPECT_EQ(s.rows.value(1, column), SqlValue(QStringLiteral("******")));
    EXPECT_EQ(s.rows.value(5, column), SqlValue(99));

    m_controller.reset();
    m_uiState->setSearchText(QStringLiteral("item"), QStringLiteral("Oslo"));
    init();
    EXPECT_TRUE(shownIds().isEmpty()) << "the secret is not found through its label";
}
